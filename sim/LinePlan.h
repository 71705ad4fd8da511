#pragma once

#include <QByteArray>

// A unit's periodic text line: the pattern is expanded by TextPattern.
struct LinePlan {
    double everySeconds = 10.0;
    double fromSeconds = -1.0; // first line; negative: one period after start
    QByteArray pattern;
};
