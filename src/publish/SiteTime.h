#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

// Times in every message of the site (the buses' topics and the board's
// answers): UTC, ISO 8601 with milliseconds and `Z`, so that the texts sort
// as the moments do and read the same on a machine of any time zone:
// "2024-01-31T09:00:00.000Z". A time not known is JSON null.
struct SiteTime {
    static QString text(const QDateTime& moment);
    // The time, or null when `moment` is invalid.
    static QJsonValue json(const QDateTime& moment);
    // A time of a message: invalid for null, for a text that is no ISO 8601
    // time, and for one without its offset (its moment would be a guess).
    static QDateTime read(const QJsonValue& value);
};
