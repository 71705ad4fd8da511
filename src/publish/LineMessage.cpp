/*
 * Wraps one logged unit line and its time as a small JSON object. fromBus takes the raw bytes as
 * Latin-1, and reading refuses only a bad unit or a non-string text.
 */
#include "publish/LineMessage.h"

#include "publish/SiteTime.h"

#include <QJsonDocument>

LineMessage LineMessage::fromBus(int unit, const QDateTime& time, const QByteArray& bytes)
{
    return LineMessage{unit, time, QString::fromLatin1(bytes)};
}

QJsonObject LineMessage::toJson() const
{
    return QJsonObject{{QStringLiteral("unit"), unit},
                       {QStringLiteral("time"), SiteTime::json(time)},
                       {QStringLiteral("text"), text}};
}

QByteArray LineMessage::toPayload() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<LineMessage> LineMessage::fromJson(const QJsonObject& object)
{
    const int unit = object.value(QStringLiteral("unit")).toInt(-1);
    const QJsonValue text = object.value(QStringLiteral("text"));
    // A missing unit reads as -1, so it is refused along with any unit above 63.
    if (unit < 0 || unit > 63 || !text.isString())
        return std::nullopt;
    // A missing or unreadable time still yields a line, with its time invalid.
    return LineMessage{unit, SiteTime::read(object.value(QStringLiteral("time"))), text.toString()};
}

std::optional<LineMessage> LineMessage::fromPayload(const QByteArray& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
