#pragma once

#include "AlarmPlan.h"
#include "DamageRule.h"
#include "LinePlan.h"
#include "SilencePlan.h"

#include <QList>

// Everything one simulated unit is told to do.
struct UnitScript {
    int address = 0;
    bool silent = false; // on the list, but never answers anything
    QList<SilencePlan> silences; // times in which it answers nothing
    QList<LinePlan> lines;
    QList<AlarmPlan> alarms;
    QList<DamageRule> damages;
};
