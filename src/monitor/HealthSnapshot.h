#pragma once

#include "BusCounters.h"
#include "UnitCounters.h"
#include "UnitHealth.h"
#include "alarms/SiteUnits.h"
#include "link/UnitTable.h"

#include <QMetaType>
#include <QString>

#include <array>

// A copy of the reply accounting at one moment, for the window side: the
// bus keeps counting while a window shows this.
struct HealthSnapshot {
    std::array<UnitCounters, UnitTable::Size> counters{};
    std::array<UnitHealth::State, UnitTable::Size> states{};
    BusCounters bus{};
    // The units of the current address range: 32 or 64.
    int unitCount = UnitTable::Size / 2;
    // Names and expected units of the site.
    SiteUnits units;

    // State, last answer and misses of the unit, for a lamp's tool tip.
    QString summary(int unit) const
    {
        if (!UnitTable::isUnit(unit))
            return QString();
        return UnitHealth::summaryText(units.label(unit), counters[size_t(unit)], states[size_t(unit)]);
    }
};

Q_DECLARE_METATYPE(HealthSnapshot)
