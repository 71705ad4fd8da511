/*
 * Builds, signs, checks and parses the operator commands the board sends to a bus. A sender fills
 * the fields, takes an id from newId, may call sign with the site key, and publishes toPayload on
 * topic(). A receiver runs fromPayload, which bounds and validates every field, and then
 * signedWith to test the mac. Signing and checking both hash the payload written without its mac,
 * so both sides must produce the same compact JSON from the same fields.
 */
#include "publish/BoardCommand.h"

#include "publish/SiteTime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Only lowercase digits pass, so "5F0C" is refused; an empty text passes, and the length checks at
// each call guard that case.
bool isLowerHex(const QByteArray& text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Rejects control and format characters and line or paragraph separators, so a bus name or reason
// can hold no line break or hidden mark.
bool isPlainText(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

} // namespace

QByteArray BoardCommand::actionName(Action action)
{
    return action == Action::Shelve ? QByteArrayLiteral("shelve") : QByteArrayLiteral("acknowledge");
}

std::optional<BoardCommand::Action> BoardCommand::actionNamed(const QByteArray& name)
{
    if (name == "acknowledge")
        return Action::Acknowledge;
    if (name == "shelve")
        return Action::Shelve;
    return std::nullopt;
}

QByteArray BoardCommand::topic(const QByteArray& prefix, Action action)
{
    return prefix + "/command/" + actionName(action);
}

QByteArray BoardCommand::newId()
{
    // Four 32-bit words make 16 bytes, which hex-encode to the 32 digits fromPayload requires.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

bool BoardCommand::isUserName(const QString& name)
{
    // Compiled once and shared by every call; the anchors make the whole name match, so "j doe" or
    // a 65-character name fails.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    return allowed.match(name).hasMatch();
}

void BoardCommand::sign(const QByteArray& key)
{
    // Clearing first keeps an earlier mac out of the payload being hashed, so signing twice gives
    // the same result.
    mac.clear();
    mac = QMessageAuthenticationCode::hash(toPayload(), key, QCryptographicHash::Sha256).toHex();
}

bool BoardCommand::signedWith(const QByteArray& key) const
{
    // The copy drops the mac so the hash covers the same bytes that sign hashed.
    BoardCommand bare = *this;
    bare.mac.clear();
    const QByteArray expected = QMessageAuthenticationCode::hash(bare.toPayload(), key, QCryptographicHash::Sha256).toHex();
    // Compared in a time that does not tell how much of it was right.
    unsigned difference = static_cast<unsigned>(mac.size() ^ expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned>(expected[i] ^ (i < mac.size() ? mac[i] : 0));
    return difference == 0;
}

QByteArray BoardCommand::toPayload() const
{
    // QJsonObject keeps its keys sorted, so the bytes do not depend on the order written here,
    // which signing relies on.
    QJsonObject object{
        {QStringLiteral("id"), QString::fromLatin1(id)},
        {QStringLiteral("action"), QString::fromLatin1(actionName(action))},
        {QStringLiteral("bus"), bus},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("raised"), SiteTime::json(raised)},
        {QStringLiteral("user"), user},
        {QStringLiteral("issued"), SiteTime::json(issued)},
        {QStringLiteral("expires"), SiteTime::json(expires)},
    };
    if (action == Action::Shelve) {
        object.insert(QStringLiteral("minutes"), minutes);
        object.insert(QStringLiteral("reason"), reason);
    }
    // An unsigned command carries no mac key at all, rather than an empty one.
    if (!mac.isEmpty())
        object.insert(QStringLiteral("mac"), QString::fromLatin1(mac));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<BoardCommand> BoardCommand::fromPayload(const QByteArray& payload, QString* why)
{
    const auto refuse = [why](const QString& text) {
        *why = text;
        return std::nullopt;
    };
    // The size is checked before parsing, so an oversized payload is never parsed.
    if (payload.size() > maxPayloadBytes)
        return refuse(QStringLiteral("too large (%1 bytes, at most %2)").arg(payload.size()).arg(maxPayloadBytes));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    // Eleven is every key a command can carry: the eight common ones, minutes, reason and mac.
    if (object.size() > 11)
        return refuse(QStringLiteral("too many fields"));

    BoardCommand command;
    const QJsonValue id = object.value(QStringLiteral("id"));
    command.id = id.toString().toLatin1();
    if (!id.isString() || command.id.size() != idLength || !isLowerHex(command.id))
        return refuse(QStringLiteral("no id of 32 hexadecimal digits"));
    const auto action = actionNamed(object.value(QStringLiteral("action")).toString().toLatin1());
    if (!action)
        return refuse(QStringLiteral("no known action"));
    command.action = *action;
    const QJsonValue bus = object.value(QStringLiteral("bus"));
    command.bus = bus.toString();
    if (!bus.isString() || command.bus.isEmpty() || command.bus.size() > maxBusLength || !isPlainText(command.bus))
        return refuse(QStringLiteral("no bus"));
    const QJsonValue unit = object.value(QStringLiteral("unit"));
    // A unit that is not a whole number, such as 12.5, or that is missing or a string, becomes -1
    // and is refused below.
    command.unit = unit.isDouble() && unit.toDouble() == unit.toInt(-1) ? unit.toInt(-1) : -1;
    if (command.unit < 0 || command.unit > 63)
        return refuse(QStringLiteral("no unit 00..63"));
    command.raised = SiteTime::read(object.value(QStringLiteral("raised")));
    command.issued = SiteTime::read(object.value(QStringLiteral("issued")));
    command.expires = SiteTime::read(object.value(QStringLiteral("expires")));
    // Missing times read as invalid; whether the command has expired is not judged here.
    if (!command.raised.isValid() || !command.issued.isValid() || !command.expires.isValid())
        return refuse(QStringLiteral("a time (raised, issued, expires) missing or not ISO 8601 with its offset"));
    command.user = object.value(QStringLiteral("user")).toString();
    if (!isUserName(command.user))
        return refuse(QStringLiteral("no user name"));
    if (command.action == Action::Shelve) {
        const QJsonValue minutes = object.value(QStringLiteral("minutes"));
        // Same whole-number check as the unit: 30 passes, while 30.5 or "30" becomes -1 and is
        // refused.
        command.minutes = minutes.isDouble() && minutes.toDouble() == minutes.toInt(-1) ? minutes.toInt(-1) : -1;
        if (command.minutes < 1 || command.minutes > maxShelveMinutes)
            return refuse(QStringLiteral("shelving needs minutes 1..%1").arg(maxShelveMinutes));
        // Trimmed before the checks, so a reason of only spaces counts as empty.
        command.reason = object.value(QStringLiteral("reason")).toString().trimmed();
        if (command.reason.isEmpty() || command.reason.size() > maxReasonLength || !isPlainText(command.reason))
            return refuse(QStringLiteral("shelving needs a reason of one line, 1..%1 characters").arg(maxReasonLength));
    }
    const QJsonValue mac = object.value(QStringLiteral("mac"));
    if (!mac.isUndefined()) {
        command.mac = mac.toString().toLatin1();
        // When present it must be exactly 64 lowercase hex digits, the length of a hex SHA-256;
        // whether it matches a key is left to signedWith.
        if (!mac.isString() || command.mac.size() != 64 || !isLowerHex(command.mac))
            return refuse(QStringLiteral("a mac that is not 64 hexadecimal digits"));
    }
    return command;
}

QString BoardCommand::describe() const
{
    // The unit is padded to two digits, so unit 5 gives "Address 05", and the raised time is shown
    // in this machine's local time.
    QString text = QStringLiteral("%1 Address %2 (raised %3)")
                       .arg(QString::fromLatin1(actionName(action)))
                       .arg(unit, 2, 10, QLatin1Char('0'))
                       .arg(raised.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    if (action == Action::Shelve)
        text += QStringLiteral(" for %1 min: %2").arg(minutes).arg(reason);
    return text;
}
