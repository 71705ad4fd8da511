#pragma once

#include <QString>

// How the simulator runs, apart from what the units do.
struct SimSettings {
    QString linkPath;
    QString tracePath;        // empty: no trace; "-": stderr
    bool pace = false;        // bytes one line time apart, as at 19200 baud
    double turnaroundMs = 2.0;
    quint32 seed = 1;
    int pieceMin = 1;
    int pieceMax = 12;
};
