#pragma once

#include "AlarmPlan.h"
#include "DamageRule.h"
#include "LinePlan.h"

#include <QList>

// Everything one simulated unit is told to do.
struct UnitScript {
    int address = 0;
    bool silent = false; // on the list, but never answers anything
    QList<LinePlan> lines;
    QList<AlarmPlan> alarms;
    QList<DamageRule> damages;
};
