/*
 * Checks and applies the board's commands for one bus. take() first counts each message against a
 * sliding rate window; then check() tests size, parse, signature, bus, topic, expiry, replay and
 * id capacity in that order, and only a command that passes reaches apply(), which finds the
 * matching active alarm and either acknowledges it or shelves its unit. m_recent holds the times
 * of messages let through the rate check, and m_seen holds ids with their expiries; both are
 * pruned by time as messages arrive. Each message past the rate check gets a journal line, and
 * each verdict except Replayed is answered.
 */
#include "BoardCommandReceiver.h"

#include "alarms/AlarmBook.h"
#include "link/Clock.h"
#include "link/ThreadCheck.h"
#include "monitor/Journal.h"

BoardCommandReceiver::BoardCommandReceiver(AlarmBook& book, Journal& journal, const Clock& clock,
                                           const QByteArray& prefix, QObject* parent)
    : BoardCommandReceiver(book, journal, clock, prefix, Limits(), parent)
{
}

BoardCommandReceiver::BoardCommandReceiver(AlarmBook& book, Journal& journal, const Clock& clock,
                                           const QByteArray& prefix, Limits limits, QObject* parent)
    : QObject(parent), m_book(book), m_journal(journal), m_clock(clock), m_prefix(prefix), m_limits(limits)
{
    // The result type is registered so answered() can be delivered to another thread through a
    // queued connection.
    qRegisterMetaType<BoardCommandResult>();
}

BoardCommandReceiver::Verdict BoardCommandReceiver::take(const QByteArray& topic, const QByteArray& payload)
{
    TAVRIX_ON_OWN_THREAD(this);
    const QDateTime now = m_clock.now();
    // A flood costs one journal line a minute, and no answers.
    if (!withinRate(now)) {
        m_journal.recordRepeatable(QStringLiteral("Board commands: more than %1 in %2 s, the rest refused")
                                       .arg(m_limits.commandsPerWindow)
                                       .arg(m_limits.windowSeconds));
        return Verdict::RateLimited;
    }
    BoardCommand command;
    QString text;
    // command is filled only once parsing succeeds; for a too-large or malformed payload it stays
    // default, so its user and id are empty in the journal and the answer.
    Verdict verdict = check(topic, payload, &command, &text);
    if (verdict == Verdict::Done)
        verdict = apply(command, &text);

    const QString who = command.user.isEmpty() ? QStringLiteral("an unknown user") : command.user;
    const QString id = command.id.isEmpty() ? QStringLiteral("without an id")
                                            : QString::fromLatin1(command.id.left(8));
    const QString what = command.unit >= 0 ? command.describe() : QStringLiteral("command");
    m_journal.record(QStringLiteral("Board command %1 from %2: %3: %4")
                         .arg(id, who, what, verdict == Verdict::Done ? text : QStringLiteral("refused, ") + text));

    // A copy of an earlier command is answered by the earlier answer.
    if (verdict == Verdict::Replayed)
        return verdict;
    // A refused command is answered too, with done false and the reason as text.
    BoardCommandResult result;
    result.id = command.id;
    result.action = BoardCommand::actionName(command.action);
    result.unit = command.unit;
    result.user = command.user;
    result.done = verdict == Verdict::Done;
    result.text = text;
    result.at = now;
    emit answered(result);
    return verdict;
}

// With 20 per 10 s, stamps 10 s or older are dropped first, then a 21st message inside the window
// is refused; a refused message is not stamped, so it does not extend the window.
bool BoardCommandReceiver::withinRate(const QDateTime& now)
{
    while (!m_recent.empty() && m_recent.front().secsTo(now) >= m_limits.windowSeconds)
        m_recent.pop_front();
    if (static_cast<int>(m_recent.size()) >= m_limits.commandsPerWindow)
        return false;
    m_recent.push_back(now);
    return true;
}

void BoardCommandReceiver::forgetExpired(const QDateTime& now)
{
    // An id whose expiry equals now is kept; only expiries already past are dropped.
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (it.value() < now)
            it = m_seen.erase(it);
        else
            ++it;
    }
}

BoardCommandReceiver::Verdict BoardCommandReceiver::check(const QByteArray& topic, const QByteArray& payload,
                                                          BoardCommand* command, QString* why)
{
    // The size is checked before parsing, so an oversized payload is never parsed.
    if (payload.size() > BoardCommand::maxPayloadBytes) {
        *why = QStringLiteral("too large (%1 bytes)").arg(payload.size());
        return Verdict::TooLarge;
    }
    const auto read = BoardCommand::fromPayload(payload, why);
    if (!read)
        return Verdict::Malformed;
    *command = *read;
    // The signature is checked before the bus and the topic, so an unsigned command learns nothing
    // from later checks.
    if (!m_key.isEmpty() && !command->signedWith(m_key)) {
        *why = command->mac.isEmpty() ? QStringLiteral("not signed (this bus has a command key)")
                                      : QStringLiteral("not signed with this bus's command key");
        return Verdict::NotSigned;
    }
    if (command->bus.toUtf8() != m_prefix) {
        *why = QStringLiteral("meant for another bus (%1)").arg(command->bus.left(80));
        return Verdict::WrongBus;
    }
    // The topic must equal the one the command builds for its own action, so a command on another
    // action's topic is refused as Malformed.
    if (topic != command->topic(m_prefix, command->action)) {
        *why = QStringLiteral("its topic is not this bus's command topic for %1")
                   .arg(QString::fromLatin1(BoardCommand::actionName(command->action)));
        return Verdict::Malformed;
    }
    const QDateTime now = m_clock.now();
    // An expiry equal to now already counts as expired.
    if (command->expires <= now) {
        *why = QStringLiteral("expired");
        return Verdict::Expired;
    }
    // A command that expires further ahead than maxSecondsAhead, or that was issued after its own
    // expiry, is refused as Expired.
    if (now.secsTo(command->expires) > m_limits.maxSecondsAhead || command->issued > command->expires) {
        *why = QStringLiteral("its expiry is more than %1 s ahead (are the clocks of the board and this bus apart?)")
                   .arg(m_limits.maxSecondsAhead);
        return Verdict::Expired;
    }
    // Ids are pruned before the replay and capacity checks, so only live ids count; once an id is
    // forgotten, a copy of it would already fail the expiry check above.
    forgetExpired(now);
    if (m_seen.contains(command->id)) {
        *why = QStringLiteral("replayed (its id was seen before)");
        return Verdict::Replayed;
    }
    if (m_seen.size() >= m_limits.rememberedIds) {
        // Letting an id go before its expiry would let its copy in: refuse instead.
        m_journal.recordRepeatable(QStringLiteral("Board commands: %1 ids remembered, new commands refused until some expire")
                                       .arg(m_limits.rememberedIds));
        *why = QStringLiteral("too many commands at once");
        return Verdict::RateLimited;
    }
    m_seen.insert(command->id, command->expires);
    return Verdict::Done;
}

BoardCommandReceiver::Verdict BoardCommandReceiver::apply(const BoardCommand& command, QString* what)
{
    // The alarm the board saw: its unit, raised at that second.
    const AlarmSnapshot alarms = m_book.snapshot();
    const AlarmEntry* entry = nullptr;
    for (const AlarmEntry& e : alarms.active) {
        // Alarms are matched on their unit and on the raised time compared in whole seconds.
        if (e.unit == command.unit && e.raised.toSecsSinceEpoch() == command.raised.toSecsSinceEpoch()) {
            entry = &e;
            break;
        }
    }
    if (!entry) {
        *what = QStringLiteral("no such alarm in the active list");
        return Verdict::UnknownAlarm;
    }
    const QString by = command.user + QStringLiteral(" from the board");
    if (command.action == BoardCommand::Action::Acknowledge) {
        // A second acknowledgement does nothing and is answered as AlreadyAnswered.
        if (entry->isAcknowledged()) {
            *what = QStringLiteral("already acknowledged by %1").arg(entry->by);
            return Verdict::AlreadyAnswered;
        }
        m_book.acknowledge({entry->id}, by);
        *what = QStringLiteral("acknowledged");
        return Verdict::Done;
    }
    // Shelving is the unit's, as at the console: the book journals it.
    if (!m_book.shelve(command.unit, command.minutes, command.reason, by)) {
        *what = QStringLiteral("the alarm book refused the shelf");
        return Verdict::NotAvailable;
    }
    *what = QStringLiteral("shelved for %1 min").arg(command.minutes);
    return Verdict::Done;
}
