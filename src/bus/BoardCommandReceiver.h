#pragma once

#include "publish/BoardCommand.h"
#include "publish/BoardCommandResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>

class AlarmBook;
class Clock;
class Journal;

// The master's side of the site board's commands, on the bus thread: every
// message of <prefix>/command/# is checked (size, fields, this bus, expiry,
// an id not seen before, a bounded rate) and, when it passes, applied to the
// alarm book as an operator at the console would (AlarmBook::acknowledge,
// AlarmBook::shelve for the alarm's unit), the user recorded as "<user> from
// the board". Each command gets a journal
// line with what became of it, and an answer for the board (answered()).
//
// Who may send a command is the broker's to decide: only the board's user
// may write <prefix>/command/# (packaging/mosquitto/tavrix.acl). MQTT carries
// no sender; what the checks here stop is a late, repeated, damaged or
// misdirected command, and a flood. Where the site gives the board and its
// buses a command key, a command must also be signed with it.
class BoardCommandReceiver : public QObject {
    Q_OBJECT
public:
    enum class Verdict {
        Done,
        TooLarge,
        Malformed,
        NotSigned,
        WrongBus,
        Expired,
        Replayed,
        RateLimited,
        UnknownAlarm,
        AlreadyAnswered,
        NotAvailable,
    };
    Q_ENUM(Verdict)

    struct Limits {
        int commandsPerWindow = 20;
        int windowSeconds = 10;
        // A command may be good at most this long ahead of this bus's clock
        // (the board gives it BoardCommand::lifetimeSeconds; the rest is for
        // clocks a little apart).
        int maxSecondsAhead = 2 * BoardCommand::lifetimeSeconds;
        int rememberedIds = 1024;
    };

    BoardCommandReceiver(AlarmBook& book, Journal& journal, const Clock& clock, const QByteArray& prefix,
                         QObject* parent = nullptr);
    BoardCommandReceiver(AlarmBook& book, Journal& journal, const Clock& clock, const QByteArray& prefix,
                         Limits limits, QObject* parent = nullptr);

    // With a key (the site's command key file), only commands signed with
    // it are taken: a broker that lets others write the command topic
    // cannot make this bus act. Empty: the broker's ACL alone decides.
    void setCommandKey(const QByteArray& key) { m_key = key; }

    // The topic this bus listens to.
    QByteArray filter() const { return m_prefix + "/command/#"; }

    // One message of the command topic.
    Verdict take(const QByteArray& topic, const QByteArray& payload);

signals:
    // The answer for the board, to be published on BoardCommandResult::topic().
    void answered(const BoardCommandResult& result);

private:
    Verdict check(const QByteArray& topic, const QByteArray& payload, BoardCommand* command, QString* why);
    Verdict apply(const BoardCommand& command, QString* what);
    bool withinRate(const QDateTime& now);
    void forgetExpired(const QDateTime& now);

    AlarmBook& m_book;
    Journal& m_journal;
    const Clock& m_clock;
    const QByteArray m_prefix;
    const Limits m_limits;
    QByteArray m_key;
    std::deque<QDateTime> m_recent;            // commands taken in the rate's window
    QHash<QByteArray, QDateTime> m_seen;       // id -> its expiry
};
