#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

struct AlarmEntry;

// One alarm of the active list, as the bus publishes it and the board passes
// it on (the board adds "bus"):
//   {"unit":12,"name":"Boiler room","raised":"2024-01-31T09:00:00.000Z",
//    "text":"FIRE ZONE 3","cleared":null,"acknowledged":true,
//    "acknowledgedAt":"2024-01-31T09:01:10.000Z","by":"jdoe"}
// and "carriedOver":true for an alarm that stood before a restart. The text
// names the unit's further reports of it: "FIRE ZONE 3 (2 reports: SMOKE)".
// "acknowledged" is a boolean wherever it stands (here and in a unit's state);
// its time and login are apart, null when not known. "name" is "" for a unit
// without one; the text's bytes are Latin-1 characters. "priority" is the
// unit's, 1 high or 3 low ("priority":1), left out for 2, medium; and
// "shelved":true while its unit's alarms are shelved, left out otherwise. A
// record without them (as older publishers send) reads as medium, not shelved.
struct AlarmRecord {
    int unit = -1;
    QString name;
    QDateTime raised;
    QString text;
    QDateTime cleared; // invalid while the alarm stands
    bool acknowledged = false;
    QDateTime acknowledgedAt; // invalid when not acknowledged, or not known
    QString by;               // empty when not acknowledged, or not known
    int priority = 2;
    bool shelved = false;
    // Standing since before the console or logger restarted ("carriedOver":
    // true, left out otherwise).
    bool carriedOver = false;

    static AlarmRecord fromEntry(const AlarmEntry& entry);

    QJsonObject toJson() const;
    // Nothing for an alarm of no unit 00..63.
    static std::optional<AlarmRecord> fromJson(const QJsonObject& object);

    bool operator==(const AlarmRecord& other) const
    {
        return unit == other.unit && name == other.name && raised == other.raised
               && text == other.text && cleared == other.cleared
               && acknowledged == other.acknowledged && acknowledgedAt == other.acknowledgedAt
               && by == other.by && carriedOver == other.carriedOver
               && priority == other.priority && shelved == other.shelved;
    }
};
