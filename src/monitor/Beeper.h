#pragma once

// The system's standard beep, replaceable in tests.
class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void beep() = 0;
};
