#pragma once

#include "monitor/Beeper.h"

#include <QObject>

// Beeps on the thread the relay was made on (the UI thread); the caller
// never waits for it.
class BeeperRelay : public Beeper {
public:
    explicit BeeperRelay(Beeper& windows);

    void beep() override;

private:
    Beeper& m_windows;
    QObject m_context; // of the UI thread
};
