#pragma once

// What the connection logic does to the poll cycle, without depending on the
// scheduler that runs it.
class PollControl {
public:
    virtual ~PollControl() = default;

    // The next poll tick 45 ms from now.
    virtual void armPollTimer() = 0;
    // No poll tick until started again.
    virtual void stopPollTimer() = 0;
    // Poll ticks again, at the interval last set.
    virtual void startPollTimer() = 0;
};
