#pragma once

#include <QString>

// How the simulator runs, apart from what the units do.
struct SimSettings {
    QString linkPath;
    QString tracePath;        // empty: no trace; "-": stderr
    QString replayPath;       // a trace whose replies are played back instead of the units
    bool replayTimed = false; // at the recorded times rather than on each enquiry
    bool pace = false;        // bytes one line time apart, as at 19200 baud
    double turnaroundMs = 2.0;
    quint32 seed = 1;
    int pieceMin = 1;
    int pieceMax = 12;
};
