/*
 * Turns a page's request about a shown alarm into a command published toward that alarm's bus,
 * keeps it pending by id until the bus answers or its lifetime runs out, and reports the outcome
 * to the journal and the pages. submit checks in this order: operator role, per-user rate, the
 * site-wide pending cap, JSON shape, the action name, the payload read back by
 * BoardCommand::fromPayload, and finally trust and presence of the alarm on the board. take sees
 * every broker message: it claims command topics and matches commandresult answers to pending
 * entries by id and bus. A five-second timer calls expire for overdue entries; both outcomes go
 * through tell, and an entry is erased before it is told, so each command is reported at most
 * once.
 */
#include "board/BoardCommands.h"

#include "board/BoardModel.h"
#include "board/BoardOptions.h"
#include "publish/BoardCommandResult.h"
#include "publish/SiteTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

// An Answer whose body holds only the error text under "error".
BoardCommands::Answer refusal(int status, const QString& text)
{
    return {status, QJsonObject{{QStringLiteral("error"), text}}};
}

} // namespace

BoardCommands::BoardCommands(const BoardModel& model, const BoardOptions& options, QObject* parent)
    : QObject(parent), m_model(model), m_options(options)
{
    // Parented to this object, so it stops with it; with a 5 s tick a command is reported late up
    // to about 5 s after its expiry.
    m_expiry = new QTimer(this);
    connect(m_expiry, &QTimer::timeout, this, [this] { expire(QDateTime::currentDateTimeUtc()); });
    m_expiry->start(5000);
}

// Sliding one-minute window per user: stamps 60 s old or older leave from the front, which holds
// while `now` never goes backwards. With the limit at 30 and 30 stamps in the last minute, the
// 31st request is refused and not recorded, so refusals do not push the wait further out.
bool BoardCommands::withinRate(const QString& user, const QDateTime& now)
{
    std::deque<QDateTime>& recent = m_recent[user];
    while (!recent.empty() && recent.front().secsTo(now) >= 60)
        recent.pop_front();
    if (static_cast<int>(recent.size()) >= m_limits.perUserPerMinute)
        return false;
    recent.push_back(now);
    return true;
}

// Times are compared in whole seconds, so milliseconds dropped by the page's copy of the time do
// not stop a match; a missing unit reads as -1.
bool BoardCommands::showsAlarm(const QString& bus, int unit, const QDateTime& raised) const
{
    const QJsonArray alarms = m_model.alarms();
    for (const QJsonValue& value : alarms) {
        const QJsonObject alarm = value.toObject();
        if (alarm.value(QStringLiteral("bus")).toString() == bus
            && alarm.value(QStringLiteral("unit")).toInt(-1) == unit
            && SiteTime::read(alarm.value(QStringLiteral("raised"))).toSecsSinceEpoch() == raised.toSecsSinceEpoch())
            return true;
    }
    return false;
}

// The cheap checks come before parsing. A request that passes the rate check counts toward the
// rate even if it is refused afterwards for the pending cap, bad JSON or an unknown alarm.
BoardCommands::Answer BoardCommands::submit(const BoardUsers::User& user, const QByteArray& body,
                                            const QHostAddress& peer, const QDateTime& now)
{
    if (!user.isOperator)
        return refusal(403, QStringLiteral("only an operator may act on alarms"));
    if (!withinRate(user.name, now)) {
        emit boundHit(QStringLiteral("commands of one user over %1 a minute refused").arg(m_limits.perUserPerMinute),
                      user.name);
        return refusal(429, QStringLiteral("too many commands: wait a minute"));
    }
    // Checked before the body is read, so a full table refuses even well-formed commands with 503.
    if (m_pending.size() >= m_limits.pending) {
        emit boundHit(QStringLiteral("%1 commands wait for their answer: more refused").arg(m_limits.pending),
                      user.name);
        return refusal(503, QStringLiteral("too many commands wait for their bus: try again shortly"));
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return refusal(400, QStringLiteral("the command is a JSON object"));
    const QJsonObject request = document.object();
    const auto action = BoardCommand::actionNamed(request.value(QStringLiteral("action")).toString().toLatin1());
    if (!action)
        return refusal(400, QStringLiteral("the action is acknowledge or shelve"));

    BoardCommand command;
    command.id = BoardCommand::newId();
    command.action = *action;
    command.bus = request.value(QStringLiteral("bus")).toString();
    // A missing unit or minutes reads as -1 and is left for fromPayload to judge.
    command.unit = request.value(QStringLiteral("unit")).toInt(-1);
    command.raised = SiteTime::read(request.value(QStringLiteral("raised")));
    command.user = user.name;
    command.issued = now;
    command.expires = now.addSecs(BoardCommand::lifetimeSeconds);
    if (command.action == BoardCommand::Action::Shelve) {
        command.minutes = request.value(QStringLiteral("minutes")).toInt(-1);
        command.reason = request.value(QStringLiteral("reason")).toString().trimmed();
    }
    // The bus reads it as it is written: what it would refuse is refused here.
    QString why;
    // Signed only when a command key is configured; the signature is then part of the payload
    // checked just below.
    if (!m_options.commandKey.isEmpty())
        command.sign(m_options.commandKey);
    const QByteArray payload = command.toPayload();
    // fromPayload's own reason becomes the body of the 400.
    if (!BoardCommand::fromPayload(payload, &why))
        return refusal(400, why);
    // An untrusted bus and an alarm the board does not show get the same 404, so the answer does
    // not tell which it was.
    if (!m_options.trusts(command.bus) || !showsAlarm(command.bus, command.unit, command.raised))
        return refusal(404, QStringLiteral("no such alarm on the board"));

    // The peer's address is kept only for the journal line.
    const Pending pending{command, peer.toString()};
    m_pending.insert(command.id, pending);
    emit journal(QStringLiteral("Command %1 from %2 (%3) to %4: %5: sent")
                     .arg(QString::fromLatin1(command.id.left(8)), user.name, pending.peer, command.bus,
                          command.describe()));
    // Published after the entry is stored, so an answer that arrives at once finds it.
    emit send(MqttMessage::command(command.topic(), payload));
    // 202 means accepted, not done: the outcome reaches the pages later through resultReady.
    return {202, QJsonObject{{QStringLiteral("id"), QString::fromLatin1(command.id)},
                             {QStringLiteral("expires"), SiteTime::json(command.expires)}}};
}

// Only the topic's last segment and what precedes it are examined. "site/bus1/command/shelve" is
// claimed, since "site/bus1/command" ends with "/command"; "site/bus1/commandresult" is matched
// against pending commands of bus "site/bus1". Every commandresult is claimed, even an unreadable
// or unknown one, so none reaches the model.
bool BoardCommands::take(const QByteArray& topic, const QByteArray& payload, const QDateTime&)
{
    // Every message of the site passes here: the leaf is looked at in place.
    const QByteArrayView all(topic);
    const qsizetype slash = all.lastIndexOf('/');
    if (slash < 0)
        return false;
    const QByteArrayView leaf = all.sliced(slash + 1);
    if (leaf == "acknowledge" || leaf == "shelve") {
        // A command on its way to its bus (ours, or another board's).
        return all.first(slash).endsWith("/command");
    }
    if (leaf != "commandresult")
        return false;
    const auto result = BoardCommandResult::fromPayload(payload);
    if (!result)
        return true;
    const auto it = m_pending.find(result->id);
    // An answer whose id matches but whose prefix differs is swallowed and leaves the command
    // pending until expire.
    const QString bus = QString::fromUtf8(all.first(slash));
    // Only the answer of the bus the command went to.
    if (it == m_pending.end() || it->command.bus != bus)
        return true;
    // Copied before erase, which invalidates the iterator.
    const Pending pending = it.value();
    m_pending.erase(it);
    tell(pending, result->done, result->text);
    return true;
}

// Late entries are collected and erased first and told afterwards, so whatever a signal's receiver
// does cannot disturb the loop over m_pending. The comparison is strict: a command expiring
// exactly at `now` survives until the next tick.
void BoardCommands::expire(const QDateTime& now)
{
    QList<Pending> late;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->command.expires < now) {
            late << it.value();
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    for (const Pending& pending : late)
        tell(pending, false, QStringLiteral("no answer from the bus in %1 s (offline, or not taking commands)")
                                 .arg(BoardCommand::lifetimeSeconds));
}

// The journal shows the first 8 characters of the id and adds "not done, " on failure; the pages
// get the plain text with the done flag.
void BoardCommands::tell(const Pending& pending, bool done, const QString& text)
{
    const BoardCommand& command = pending.command;
    emit journal(QStringLiteral("Command %1 from %2 to %3: %4: %5")
                     .arg(QString::fromLatin1(command.id.left(8)), command.user, command.bus, command.describe(),
                          done ? text : QStringLiteral("not done, ") + text));
    emit resultReady(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("commandResult")},
        {QStringLiteral("id"), QString::fromLatin1(command.id)},
        {QStringLiteral("bus"), command.bus},
        {QStringLiteral("unit"), command.unit},
        {QStringLiteral("action"), QString::fromLatin1(BoardCommand::actionName(command.action))},
        {QStringLiteral("user"), command.user},
        {QStringLiteral("done"), done},
        {QStringLiteral("text"), text},
    });
}
