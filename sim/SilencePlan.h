#pragma once

// A time in which a unit answers nothing, as when its power or cable is cut:
// from `fromSeconds` on, for `durationSeconds` (for ever when zero or less).
struct SilencePlan {
    double fromSeconds = 0.0;
    double durationSeconds = 0.0;

    bool covers(double seconds) const
    {
        return seconds >= fromSeconds &&
               (durationSeconds <= 0.0 || seconds < fromSeconds + durationSeconds);
    }
};
