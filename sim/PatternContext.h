#pragma once

#include <QDateTime>

// The values a line pattern's placeholders are filled from.
struct PatternContext {
    int counter = 1;
    int address = 0;
    QDateTime unitTime;
    double temperature = 21.0;
};
