#pragma once

#include <QByteArray>

// An alarm of a unit: raised at start, cleared after duration, repeated every
// period seconds when period is above zero. Times in seconds since start.
struct AlarmPlan {
    double startSeconds = 0.0;
    double durationSeconds = 0.0;
    double periodSeconds = 0.0;
    QByteArray raisedLine = "ALARM UNIT {a}";
    QByteArray clearedLine = "ALARM CLEARED UNIT {a}";
};
