/*
 * Serialises the active alarm entries into a compact JSON array, one object per entry in list
 * order, with invalid times written as null.
 */
#include "publish/AlarmListJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString isoTimeWithOffset(const QDateTime& moment)
{
    // Converting to the moment's own offset keeps the instant and the wall time but makes the
    // offset explicit, so ISODate prints it.
    return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODate);
}

QByteArray alarmListJson(const QList<AlarmEntry>& active)
{
    const auto time = [](const QDateTime& moment) {
        return moment.isValid() ? QJsonValue(isoTimeWithOffset(moment))
                                : QJsonValue(QJsonValue::Null);
    };
    QJsonArray list;
    for (const AlarmEntry& entry : active) {
        QJsonObject object;
        object.insert(QStringLiteral("unit"), entry.unit);
        object.insert(QStringLiteral("name"), entry.name);
        object.insert(QStringLiteral("raised"), time(entry.raised));
        object.insert(QStringLiteral("text"), QString::fromLatin1(entry.text));
        object.insert(QStringLiteral("cleared"), time(entry.cleared));
        object.insert(QStringLiteral("acknowledged"), time(entry.acknowledged));
        object.insert(QStringLiteral("by"),
                      entry.isAcknowledged() ? QJsonValue(entry.by) : QJsonValue(QJsonValue::Null));
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}
