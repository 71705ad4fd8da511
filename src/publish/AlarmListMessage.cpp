/*
 * Converts the active alarm list between alarm entries, a list of AlarmRecord and the compact JSON
 * array sent as the retained alarms message, with each record handling its own fields through
 * AlarmRecord.
 */
#include "publish/AlarmListMessage.h"

#include "alarms/AlarmEntry.h"

#include <QJsonDocument>
#include <QJsonObject>

AlarmListMessage AlarmListMessage::fromEntries(const QList<AlarmEntry>& active)
{
    AlarmListMessage message;
    for (const AlarmEntry& entry : active)
        message.alarms.append(AlarmRecord::fromEntry(entry));
    return message;
}

QJsonArray AlarmListMessage::toJson() const
{
    QJsonArray list;
    for (const AlarmRecord& alarm : alarms)
        list.append(alarm.toJson());
    return list;
}

QByteArray AlarmListMessage::toPayload() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<AlarmListMessage> AlarmListMessage::fromPayload(const QByteArray& payload,
                                                              qsizetype limit)
{
    // An empty or unparsable payload is no array, so it yields nothing rather than an empty list.
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isArray())
        return std::nullopt;
    AlarmListMessage message;
    for (const QJsonValue& value : document.array()) {
        // The limit counts only the records kept, so with a limit of 2 and elements bad, good,
        // good, good the result holds the first two good ones.
        if (message.alarms.size() >= limit)
            break;
        if (const auto alarm = AlarmRecord::fromJson(value.toObject()))
            message.alarms.append(*alarm);
    }
    return message;
}
