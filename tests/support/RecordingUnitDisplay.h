/*
 * Records lamp changes as text lines and each unit's output line, both prefixed with the unit's
 * address text from addressText().
 */
#pragma once

#include "link/BusFrame.h"
#include "monitor/UnitDisplay.h"

#include <QByteArrayList>
#include <QStringList>

// Records what the reply parser shows: lamps as "05 yellow", lines as "05:text".
class RecordingUnitDisplay : public UnitDisplay {
public:
    void setLamp(int unit, Lamp lamp) override
    {
        static const char* const names[] = {"red", "yellow", "green", "blue"};
        // The lamp's enum value indexes `names`, so lamp value 1 records as "yellow".
        lamps << QString::fromLatin1(addressText(unit)) + QLatin1Char(' ') +
                     QLatin1String(names[static_cast<int>(lamp)]);
    }
    void appendLine(int unit, const QByteArray& line) override
    {
        // The line's bytes follow the address and a colon unchanged, for example "05:text".
        lines << addressText(unit) + ':' + line;
    }

    QStringList lamps;
    QByteArrayList lines;
};
