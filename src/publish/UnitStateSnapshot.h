#pragma once

#include "monitor/UnitDisplay.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QtGlobal>

#include <optional>

struct UnitCounters;

// <prefix>/unit/NN/state, retained: what the console knows of a unit, copied
// out of the health record so it can cross to the publisher's thread.
//   {"unit":12,"name":"Boiler room","acknowledged":false,"missing":false,
//    "installed":true,"lamp":"blue","alarm":true,"lost":false,
//    "lastAnswer":"2024-01-31T09:00:00.000Z","counters":{"enquiries":812,
//    "answers":809,"nak":3,"text":41,"empty":760,"alarm":5,"lines":44,
//    "misses":3,"missRun":0,"longestMissRun":2,"timesLost":0}}
// The board passes it on to its pages as it reads it (with "bus").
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
    // Not listed as Expected where the site lists its units: an address where
    // nobody installed one, not a fault. A reader of a publisher that does
    // not say takes every unit as installed.
    bool installed = true;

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
    QJsonObject toJsonObject(int unit) const;
    // The state and its unit (00..63); nothing for what is not one, or has a
    // lamp of no known colour. A counter that is not there reads as 0.
    static std::optional<UnitStateSnapshot> fromJson(const QJsonObject& object, int* unit);
    static QByteArray lampName(UnitDisplay::Lamp lamp);
    static std::optional<UnitDisplay::Lamp> lampNamed(const QString& name);

    // What a person sees of the unit is the same: every field but the
    // counters and the last answer.
    bool looksLike(const UnitStateSnapshot& other) const;
    bool operator==(const UnitStateSnapshot& other) const;
    bool operator!=(const UnitStateSnapshot& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(UnitStateSnapshot)
