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
//    "acknowledgedAt":"2024-01-31T09:01:10.000Z","by":"jdoe",
//    "priority":1,"shelved":false}
// "acknowledged" is a boolean wherever it stands (here and in a unit's state);
// its time and login are apart, null when not known. "name" is "" for a unit
// without one; the text's bytes are Latin-1 characters. "priority" is the
// unit's, 1 high, 2 medium, 3 low, and "shelved" says its unit's alarms are
// shelved: both came later, so a record without them reads as medium and
// not shelved.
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

    static AlarmRecord fromEntry(const AlarmEntry& entry);

    QJsonObject toJson() const;
    // Nothing for an alarm of no unit 00..63.
    static std::optional<AlarmRecord> fromJson(const QJsonObject& object);

    bool operator==(const AlarmRecord& other) const
    {
        return unit == other.unit && name == other.name && raised == other.raised
               && text == other.text && cleared == other.cleared
               && acknowledged == other.acknowledged && acknowledgedAt == other.acknowledgedAt
               && by == other.by && priority == other.priority && shelved == other.shelved;
    }
};
