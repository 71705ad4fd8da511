/*
 * Maps one alarm entry to its published record and back. fromEntry copies the book's fields,
 * toJson writes them with times through SiteTime, and fromJson reads a received object. fromJson
 * refuses only a bad unit and fills missing later fields with their defaults.
 */
#include "publish/AlarmRecord.h"

#include "alarms/AlarmEntry.h"
#include "publish/SiteTime.h"

AlarmRecord AlarmRecord::fromEntry(const AlarmEntry& entry)
{
    AlarmRecord record;
    record.unit = entry.unit;
    record.name = entry.name;
    record.raised = entry.raised;
    // The entry's text bytes are taken one byte per character as Latin-1.
    record.text = QString::fromLatin1(entry.text);
    record.cleared = entry.cleared;
    record.acknowledged = entry.isAcknowledged();
    record.acknowledgedAt = entry.acknowledged;
    // The login is kept only for an acknowledged entry, so an unacknowledged record carries an
    // empty one.
    record.by = entry.isAcknowledged() ? entry.by : QString();
    record.priority = entry.priority;
    record.shelved = entry.shelved;
    return record;
}

QJsonObject AlarmRecord::toJson() const
{
    // An empty login is written as JSON null, not as "".
    return QJsonObject{
        {QStringLiteral("unit"), unit},
        {QStringLiteral("name"), name},
        {QStringLiteral("raised"), SiteTime::json(raised)},
        {QStringLiteral("text"), text},
        {QStringLiteral("cleared"), SiteTime::json(cleared)},
        {QStringLiteral("acknowledged"), acknowledged},
        {QStringLiteral("acknowledgedAt"), SiteTime::json(acknowledgedAt)},
        {QStringLiteral("by"), by.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(by)},
        {QStringLiteral("priority"), priority},
        {QStringLiteral("shelved"), shelved},
    };
}

std::optional<AlarmRecord> AlarmRecord::fromJson(const QJsonObject& object)
{
    AlarmRecord record;
    // A missing or non-number unit reads as -1 and is refused along with the other out-of-range
    // values.
    record.unit = object.value(QStringLiteral("unit")).toInt(-1);
    if (record.unit < 0 || record.unit > 63)
        return std::nullopt;
    record.name = object.value(QStringLiteral("name")).toString();
    record.raised = SiteTime::read(object.value(QStringLiteral("raised")));
    record.text = object.value(QStringLiteral("text")).toString();
    record.cleared = SiteTime::read(object.value(QStringLiteral("cleared")));
    record.acknowledged = object.value(QStringLiteral("acknowledged")).toBool();
    record.acknowledgedAt = SiteTime::read(object.value(QStringLiteral("acknowledgedAt")));
    record.by = object.value(QStringLiteral("by")).toString();
    // A publisher of before priorities sends none: medium, as its console had.
    const int priority = object.value(QStringLiteral("priority")).toInt(2);
    // Any value outside 1..3, such as 0 or 5, falls back to medium, as a missing one does.
    record.priority = priority >= 1 && priority <= 3 ? priority : 2;
    record.shelved = object.value(QStringLiteral("shelved")).toBool();
    return record;
}
