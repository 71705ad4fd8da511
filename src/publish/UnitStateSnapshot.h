#pragma once

#include "monitor/UnitDisplay.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QtGlobal>

struct UnitCounters;

// What a unit's retained state topic says, copied out of the health record so
// it can cross to the publisher's thread.
struct UnitStateSnapshot {
    UnitDisplay::Lamp lamp = UnitDisplay::Lamp::Red;
    bool inAlarm = false;
    bool lost = false;
    QDateTime lastAnswer; // invalid until the first answer
    QString name;         // the unit's name from [Units], "" for none
    // No alarm of the unit waits for an operator's acknowledgement (true
    // while it has none at all; always false for a headless logger's alarms).
    bool acknowledged = true;
    bool missing = false; // expected, and no answer since the start

    quint64 enquiries = 0;
    quint64 answers = 0;
    quint64 nakAnswers = 0;
    quint64 textAnswers = 0;
    quint64 emptyAnswers = 0;
    quint64 alarmAnswers = 0;
    quint64 linesLogged = 0;
    quint64 misses = 0;
    int missRun = 0;
    int longestMissRun = 0;
    int timesLost = 0;

    static UnitStateSnapshot fromCounters(const UnitCounters& counters);

    // Compact JSON, UTF-8.
    QByteArray toJson(int unit) const;
    static QByteArray lampName(UnitDisplay::Lamp lamp);
};

Q_DECLARE_METATYPE(UnitStateSnapshot)
