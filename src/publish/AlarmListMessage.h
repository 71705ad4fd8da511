#pragma once

#include "publish/AlarmRecord.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>

#include <optional>

struct AlarmEntry;

// The retained <prefix>/alarms message: the active alarm list as a JSON
// array of AlarmRecord, newest first. An empty retained message removes it.
struct AlarmListMessage {
    QList<AlarmRecord> alarms;

    static AlarmListMessage fromEntries(const QList<AlarmEntry>& active);

    QJsonArray toJson() const;
    QByteArray toPayload() const;
    // Nothing for a payload that is no JSON array; an alarm in it that is none
    // is passed over, and at most `limit` are read.
    static std::optional<AlarmListMessage> fromPayload(const QByteArray& payload,
                                                       qsizetype limit = 256);
};
