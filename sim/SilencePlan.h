#pragma once

// A time in which a unit answers nothing, as when its power or cable is cut:
// from `fromSeconds` on, for `durationSeconds` (for good when zero), or for
// the next `frames` frames addressed to it, however long the bus takes.
struct SilencePlan {
    double fromSeconds = 0.0;
    double durationSeconds = 0.0;
    int frames = 0;

    bool covers(double seconds, int framesIgnored) const
    {
        if (seconds < fromSeconds)
            return false;
        if (frames > 0)
            return framesIgnored < frames;
        return durationSeconds <= 0.0 || seconds < fromSeconds + durationSeconds;
    }
};
