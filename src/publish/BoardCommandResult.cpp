/*
 * Writes and reads a bus's answer to a board command as compact JSON. Reading is lenient: it
 * requires only a JSON object with a boolean done, and it cuts each text to its bound instead of
 * refusing it.
 */
#include "publish/BoardCommandResult.h"

#include "publish/SiteTime.h"

#include <QJsonDocument>

QJsonObject BoardCommandResult::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), QString::fromLatin1(id)},
        {QStringLiteral("action"), QString::fromLatin1(action)},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("user"), user},
        {QStringLiteral("done"), done},
        {QStringLiteral("text"), text},
        {QStringLiteral("at"), SiteTime::json(at)},
    };
}

QByteArray BoardCommandResult::toPayload() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<BoardCommandResult> BoardCommandResult::fromPayload(const QByteArray& payload)
{
    if (payload.size() > maxPayloadBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    BoardCommandResult result;
    // id, action and user are cut to 64, 32 and 64 characters; a missing one becomes empty, and a
    // missing unit becomes -1.
    result.id = object.value(QStringLiteral("id")).toString().left(64).toLatin1();
    result.action = object.value(QStringLiteral("action")).toString().left(32).toLatin1();
    result.unit = object.value(QStringLiteral("unit")).toInt(-1);
    result.user = object.value(QStringLiteral("user")).toString().left(64);
    const QJsonValue done = object.value(QStringLiteral("done"));
    // done is the one field whose absence or wrong type refuses the whole answer, as with
    // "done":"true".
    if (!done.isBool())
        return std::nullopt;
    result.done = done.toBool();
    result.text = object.value(QStringLiteral("text")).toString().left(maxTextLength);
    // A missing or unreadable time leaves at invalid, and the answer is still accepted.
    result.at = SiteTime::read(object.value(QStringLiteral("at")));
    return result;
}
