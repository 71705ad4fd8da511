/*
 * Stands in for the beeper: each beep() adds one to `beeps`.
 */
#pragma once

#include "monitor/Beeper.h"

// Counts the beeps.
class RecordingBeeper : public Beeper {
public:
    void beep() override { ++beeps; }
    int beeps = 0;
};
