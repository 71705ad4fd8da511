/*
 * Formats the site's timestamps as UTC ISO 8601 text with milliseconds, null when unknown, and
 * reads them back only when an offset is given.
 */
#include "publish/SiteTime.h"

#include <QTimeZone>

QString SiteTime::text(const QDateTime& moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue SiteTime::json(const QDateTime& moment)
{
    return moment.isValid() ? QJsonValue(text(moment)) : QJsonValue(QJsonValue::Null);
}

QDateTime SiteTime::read(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    const QString text = value.toString();
    // "...Z" or "...+01:00": a time without its offset is no moment.
    if (text.size() > 64 || !(text.endsWith(QLatin1Char('Z')) || text.lastIndexOf(QLatin1Char('+')) > 10
                              || text.lastIndexOf(QLatin1Char('-')) > 10))
        return {};
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    return moment.isValid() ? moment.toUTC() : QDateTime();
}
