/*
 * Drives BoardCommandReceiver::take with JSON commands built on a fixture where unit 12 has one
 * active alarm, raised at 10:00:00 on a fake clock. Each case then checks the verdict returned,
 * the alarm book's state, the journal's lines and the answered signal. init builds the journal
 * first, then the book on it, then a spy on the journal's recorded signal, so every line written
 * in a case is captured; cleanup drops them in reverse. command() gives a valid acknowledge
 * payload that each data row alters field by field. The table-driven case covers validation,
 * signing and replay; two further cases cover rate limiting and how long an id is remembered.
 */
#include "support/FakeClock.h"

#include "alarms/AlarmBook.h"
#include "bus/BoardCommandReceiver.h"
#include "monitor/Journal.h"
#include "publish/SiteTime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The master's checks of a site board's command, then its effect on the
// alarm book, its journal line and its answer for the board.
class TestBoardCommandReceiver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void aFloodIsCutAndSaidOnce();
    void theIdIsRememberedUntilItsExpiry();

private:
    // A good command for unit 12's alarm, with `changes` laid over it (a
    // null value removes the field).
    QByteArray command(const QJsonObject& changes = {}) const;
    QStringList journalLines() const;

    // A member, so it lives for the whole test object: every test function's journal writes into
    // the same folder, while the spy is new each time.
    QTemporaryDir m_dir;
    // Shared by the journal, the book, each receiver and command(); tests move time only by
    // assigning current.
    FakeClock m_clock;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<AlarmBook> m_book;
    // Records each Journal::recorded emission; argument 0 is the line as bytes, which
    // journalLines() trims.
    std::unique_ptr<QSignalSpy> m_lines;
    // Sent as the command's raised field to name the active alarm; a command naming another second
    // names no alarm (see the unknown-alarm rows).
    QDateTime m_raised;
};

namespace {
// The bus the receiver serves; the topic's start and the bus field are checked against it (see the
// wrong bus and topic of another action rows).
const QByteArray prefix = "site/A";
const QByteArray topic = "site/A/command/acknowledge";
// The 32-hexadecimal-digit shape that the no id and short id rows break; answers to commands with
// a readable id carry it back.
const QByteArray goodId = "0123456789abcdef0123456789abcdef";
} // namespace

// Runs before every test function, so each starts with a fresh journal and book and an alarm 30 s
// old.
void TestBoardCommandReceiver::init()
{
    QVERIFY(m_dir.isValid());
    // A fixed time, so expected journal lines can name 10:00:00.
    m_clock.current = QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0));
    m_journal = std::make_unique<Journal>(m_clock, m_dir.path());
    m_book = std::make_unique<AlarmBook>(m_clock, *m_journal);
    m_lines = std::make_unique<QSignalSpy>(m_journal.get(), &Journal::recorded);
    // Reporting the alarm and logging its line leaves the book with one active entry, which
    // commands() reads as active.value(0).
    m_book->alarmReported(12);
    m_book->lineLogged(12, "FIRE ZONE 3");
    m_raised = m_clock.current;
    // Commands are issued 30 s after the alarm: command() sets expires 60 s past this, at
    // 10:01:30, and the expired row's 10:00:29 is already behind now (10:00:30).
    m_clock.current = m_clock.current.addSecs(30);
}

void TestBoardCommandReceiver::cleanup()
{
    // The spy watches the journal and the book was built on it, so both go before the journal.
    m_lines.reset();
    m_book.reset();
    m_journal.reset();
}

QByteArray TestBoardCommandReceiver::command(const QJsonObject& changes) const
{
    // Issued now and valid for 60 s, so an untouched command is within its window and names unit
    // 12's alarm by its raise time.
    QJsonObject object{
        {QStringLiteral("id"), QString::fromLatin1(goodId)},
        {QStringLiteral("action"), QStringLiteral("acknowledge")},
        {QStringLiteral("bus"), QStringLiteral("site/A")},
        {QStringLiteral("unit"), 12},
        {QStringLiteral("raised"), SiteTime::text(m_raised)},
        {QStringLiteral("user"), QStringLiteral("jdoe")},
        {QStringLiteral("issued"), SiteTime::text(m_clock.current)},
        {QStringLiteral("expires"), SiteTime::text(m_clock.current.addSecs(60))},
    };
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // A null value deletes the key, as the no id row does; any other value replaces it or adds
        // a new key such as pad or minutes.
        if (it.value().isNull())
            object.remove(it.key());
        else
            object.insert(it.key(), it.value());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QStringList TestBoardCommandReceiver::journalLines() const
{
    QStringList lines;
    // mid(9) drops each line's leading time stamp, "hh:mm:ss" plus its space, so expectations
    // compare the text alone.
    for (const QList<QVariant>& call : *m_lines)
        lines << QString::fromLatin1(call.at(0).toByteArray().mid(9));
    return lines;
}

using Verdict = BoardCommandReceiver::Verdict;
// Lets addColumn and QFETCH carry the verdict enum as a column type.
Q_DECLARE_METATYPE(BoardCommandReceiver::Verdict)

void TestBoardCommandReceiver::commands_data()
{
    // Each row gives the topic and the changes to the good command (or a raw payload), then what
    // take() must return for the last send and what the book and journal must show.
    QTest::addColumn<QByteArray>("topicSent");
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QByteArray>("rawPayload"); // instead of the command, when set
    QTest::addColumn<int>("times");             // the same message, sent so often
    QTest::addColumn<Verdict>("verdict");       // of the last one
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<QString>("said");          // in the command's journal line
    QTest::addColumn<QString>("signing");       // with a command key: "key", "other key", "tampered", "none"

    // late is one second before now (10:00:30), so the command has expired; far is 10 min ahead,
    // beyond the 120 s allowed, and is refused as expired too; otherSecond is one second before
    // the alarm was raised.
    const QString late = SiteTime::text(QDateTime(QDate(2024, 1, 31), QTime(10, 0, 29)));
    const QString far = SiteTime::text(QDateTime(QDate(2024, 1, 31), QTime(10, 10, 0)));
    const QString otherSecond = SiteTime::text(QDateTime(QDate(2024, 1, 31), QTime(9, 59, 59)));
    const QJsonObject none;
    QTest::newRow("acknowledged") << topic << none << QByteArray() << 1 << Verdict::Done << true
                                  << QStringLiteral("acknowledge Address 12 (raised 10:00:00): acknowledged") << QString();
    // The same payload twice: the second send is refused, yet the alarm stays acknowledged from
    // the first.
    QTest::newRow("replayed") << topic << none << QByteArray() << 2 << Verdict::Replayed << true
                              << QStringLiteral("refused, replayed") << QString();
    QTest::newRow("expired") << topic << QJsonObject{{QStringLiteral("expires"), late}} << QByteArray() << 1
                             << Verdict::Expired << false << QStringLiteral("refused, expired") << QString();
    QTest::newRow("expiry too far ahead") << topic << QJsonObject{{QStringLiteral("expires"), far}} << QByteArray()
                                          << 1 << Verdict::Expired << false << QStringLiteral("more than 120 s ahead") << QString();
    // Both the topic and the bus field name site/B.
    QTest::newRow("wrong bus") << QByteArray("site/B/command/acknowledge")
                               << QJsonObject{{QStringLiteral("bus"), QStringLiteral("site/B")}} << QByteArray() << 1
                               << Verdict::WrongBus << false << QStringLiteral("meant for another bus (site/B)") << QString();
    // The topic's action (shelve) disagrees with the payload's acknowledge, which is malformed
    // rather than a wrong bus.
    QTest::newRow("topic of another action") << QByteArray("site/A/command/shelve") << none << QByteArray() << 1
                                             << Verdict::Malformed << false << QStringLiteral("its topic is not") << QString();
    QTest::newRow("unknown alarm: another second")
        << topic << QJsonObject{{QStringLiteral("raised"), otherSecond}} << QByteArray() << 1
        << Verdict::UnknownAlarm << false << QStringLiteral("no such alarm in the active list") << QString();
    QTest::newRow("unknown alarm: another unit") << topic << QJsonObject{{QStringLiteral("unit"), 13}} << QByteArray()
                                                 << 1 << Verdict::UnknownAlarm << false
                                                 << QStringLiteral("no such alarm") << QString();
    // Truncated JSON, sent as is in place of command().
    QTest::newRow("not JSON") << topic << none << QByteArray("{\"id\":") << 1 << Verdict::Malformed << false
                              << QStringLiteral("not a JSON object") << QString();
    // A null value removes id altogether.
    QTest::newRow("no id") << topic << QJsonObject{{QStringLiteral("id"), QJsonValue(QJsonValue::Null)}} << QByteArray()
                           << 1 << Verdict::Malformed << false << QStringLiteral("no id of 32 hexadecimal digits") << QString();
    QTest::newRow("short id") << topic << QJsonObject{{QStringLiteral("id"), QStringLiteral("abc")}} << QByteArray()
                              << 1 << Verdict::Malformed << false << QStringLiteral("no id") << QString();
    // 64 is one past the 00..63 range.
    QTest::newRow("unit out of range") << topic << QJsonObject{{QStringLiteral("unit"), 64}} << QByteArray() << 1
                                       << Verdict::Malformed << false << QStringLiteral("no unit 00..63") << QString();
    QTest::newRow("unit as text") << topic << QJsonObject{{QStringLiteral("unit"), QStringLiteral("12")}}
                                  << QByteArray() << 1 << Verdict::Malformed << false << QStringLiteral("no unit") << QString();
    QTest::newRow("time without offset")
        << topic << QJsonObject{{QStringLiteral("raised"), QStringLiteral("2024-01-31T10:00:00")}} << QByteArray()
        << 1 << Verdict::Malformed << false << QStringLiteral("a time") << QString();
    // A name holding a line break is refused; commands() also checks that no journal line contains
    // one.
    QTest::newRow("user with a line break")
        << topic << QJsonObject{{QStringLiteral("user"), QStringLiteral("jdoe\n10:00:00 forged line")}}
        << QByteArray() << 1 << Verdict::Malformed << false << QStringLiteral("no user name") << QString();
    QTest::newRow("unknown action") << topic << QJsonObject{{QStringLiteral("action"), QStringLiteral("clear")}}
                                    << QByteArray() << 1 << Verdict::Malformed << false
                                    << QStringLiteral("no known action") << QString();
    // A 3000-character pad field pushes the payload past the receiver's size limit.
    QTest::newRow("too large") << topic << QJsonObject{{QStringLiteral("pad"), QString(3000, QLatin1Char('x'))}}
                               << QByteArray() << 1 << Verdict::TooLarge << false << QStringLiteral("too large") << QString();
    // The signing column: empty means the receiver gets no key; otherwise it is given a key and
    // the command is signed with it, signed with another key, signed then altered, or left
    // unsigned.
    QTest::newRow("signed with the bus's key") << topic << none << QByteArray() << 1 << Verdict::Done << true
                                               << QStringLiteral(": acknowledged") << QStringLiteral("key");
    QTest::newRow("not signed, the bus has a key") << topic << none << QByteArray() << 1 << Verdict::NotSigned << false
                                                   << QStringLiteral("refused, not signed") << QStringLiteral("none");
    QTest::newRow("signed with another key") << topic << none << QByteArray() << 1 << Verdict::NotSigned << false
                                             << QStringLiteral("not signed with this bus's command key")
                                             << QStringLiteral("other key");
    QTest::newRow("signed, then changed") << topic << none << QByteArray() << 1 << Verdict::NotSigned << false
                                          << QStringLiteral("not signed with this bus's command key")
                                          << QStringLiteral("tampered");
    // A 30 min shelve with a reason; the expected line shows how the duration and reason are
    // written, and acknowledged stays false.
    const QJsonObject shelve{{QStringLiteral("action"), QStringLiteral("shelve")}, {QStringLiteral("minutes"), 30},
                             {QStringLiteral("reason"), QStringLiteral("pump service: see the log")}};
    QTest::newRow("shelved") << QByteArray("site/A/command/shelve") << shelve << QByteArray() << 1 << Verdict::Done
                             << false << QStringLiteral("shelve Address 12 (raised 10:00:00) for 30 min: pump service: see the log: shelved for 30 min")
                             << QString();
    QJsonObject tooLong = shelve;
    // 481 minutes, one past the 480 (8 h) the receiver accepts.
    tooLong.insert(QStringLiteral("minutes"), 8 * 60 + 1);
    QTest::newRow("shelved beyond 8 h") << QByteArray("site/A/command/shelve") << tooLong << QByteArray() << 1
                                        << Verdict::Malformed << false << QStringLiteral("shelving needs minutes 1..480")
                                        << QString();
    QTest::newRow("shelve without a reason")
        << QByteArray("site/A/command/shelve")
        << QJsonObject{{QStringLiteral("action"), QStringLiteral("shelve")}, {QStringLiteral("minutes"), 30}}
        << QByteArray() << 1 << Verdict::Malformed << false << QStringLiteral("shelving needs a reason") << QString();
}

void TestBoardCommandReceiver::commands()
{
    QFETCH(QByteArray, topicSent);
    QFETCH(QJsonObject, changes);
    QFETCH(QByteArray, rawPayload);
    QFETCH(int, times);
    QFETCH(Verdict, verdict);
    QFETCH(bool, acknowledged);
    QFETCH(QString, said);
    QFETCH(QString, signing);

    // A new receiver per row, so no id seen in one row is remembered in the next.
    BoardCommandReceiver receiver(*m_book, *m_journal, m_clock, prefix);
    QSignalSpy answers(&receiver, &BoardCommandReceiver::answered);
    // Only the not JSON row sets a raw payload, and it has no signing.
    QByteArray payload = rawPayload.isEmpty() ? command(changes) : rawPayload;
    if (!signing.isEmpty()) {
        const QByteArray key = "the site's command key, 32 chars";
        receiver.setCommandKey(key);
        QString why;
        // Parsing back through BoardCommand gives an object that can be signed and serialised
        // again; a failure here means the test's own command is bad.
        auto signedCommand = BoardCommand::fromPayload(payload, &why);
        QVERIFY2(signedCommand, qPrintable(why));
        if (signing != QLatin1String("none"))
            signedCommand->sign(signing == QLatin1String("other key") ? QByteArray("another site's key, 32 chars....") : key);
        payload = signedCommand->toPayload();
        // The change comes after signing, on the serialised text, so the signature no longer
        // covers the unit that is sent.
        if (signing == QLatin1String("tampered"))
            payload.replace("\"unit\":12", "\"unit\":13");
    }
    Verdict last = Verdict::Done;
    // Only the last send's verdict is kept: for replayed, the second one's.
    for (int i = 0; i < times; ++i)
        last = receiver.take(topicSent, payload);
    QCOMPARE(last, verdict);

    // value(0) yields a default entry on an empty list; here unit 12's alarm is the only active
    // one.
    const AlarmEntry entry = m_book->snapshot().active.value(0);
    QCOMPARE(entry.isAcknowledged(), acknowledged);
    // Shelving is the unit's, and journaled by the book as at the console.
    const bool shelved = verdict == Verdict::Done && topicSent.endsWith("/shelve");
    QCOMPARE(m_book->isShelved(12), shelved);
    QCOMPARE(journalLines().contains(QStringLiteral("Address 12 alarm shelved for 30 min by jdoe from the board: "
                                                    "pump service: see the log")),
             shelved);
    const QStringList lines = journalLines();
    const QString acknowledgement = QStringLiteral("Address 12 alarm acknowledged by jdoe from the board (raised 10:00:00)");
    // One acknowledgement at most, whatever came how often.
    QCOMPARE(lines.count(acknowledgement), acknowledged ? 1 : 0);
    if (acknowledged)
        QCOMPARE(entry.by, QStringLiteral("jdoe from the board"));
    // Every command has its journal line, saying what became of it.
    const QStringList commandLines = lines.filter(QStringLiteral("Board command "));
    // One Board command line per send, refused copies included: two for replayed.
    QCOMPARE(commandLines.size(), times);
    QVERIFY2(commandLines.last().contains(said), qPrintable(commandLines.last()));
    // No journal line may hold a line break, whatever the user field carried.
    for (const QString& line : lines)
        QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));

    // The board hears of each, but for a copy of one it heard of already:
    // the answer it has is the first one's.
    QCOMPARE(answers.size(), verdict == Verdict::Replayed ? times - 1 : times);
    const auto result = answers.last().at(0).value<BoardCommandResult>();
    // done holds when the command took effect, by acknowledgement or by shelving.
    QCOMPARE(result.done, acknowledged || shelved);
    // Payloads refused as malformed, too large or unsigned are not held to echo the id.
    if (verdict != Verdict::Malformed && verdict != Verdict::TooLarge && verdict != Verdict::NotSigned)
        QCOMPARE(result.id, goodId);
}

void TestBoardCommandReceiver::aFloodIsCutAndSaidOnce()
{
    BoardCommandReceiver::Limits limits;
    // At most 5 commands in any 10 s.
    limits.commandsPerWindow = 5;
    limits.windowSeconds = 10;
    BoardCommandReceiver receiver(*m_book, *m_journal, m_clock, prefix, limits);
    QSignalSpy answers(&receiver, &BoardCommandReceiver::answered);
    QList<Verdict> verdicts;
    // 50 distinct ids (the counter left-padded with zeros to 32 digits) for unit 13, which has no
    // alarm: the first five come back UnknownAlarm, the other 45 RateLimited.
    for (int i = 0; i < 50; ++i)
        verdicts << receiver.take(topic, command({{QStringLiteral("id"), QString::fromLatin1(QByteArray::number(i).rightJustified(32, '0'))},
                                                  {QStringLiteral("unit"), 13}}));
    QCOMPARE(verdicts.count(Verdict::UnknownAlarm), 5);
    QCOMPARE(verdicts.count(Verdict::RateLimited), 45);
    // Only the five taken are answered, and the whole flood gets a single journal line.
    QCOMPARE(answers.size(), 5);
    QCOMPARE(journalLines().filter(QStringLiteral("Board commands: more than 5 in 10 s")).size(), 1);
    // The window over, commands are taken again.
    m_clock.current = m_clock.current.addSecs(10);
    QCOMPARE(receiver.take(topic, command()), Verdict::Done);
}

void TestBoardCommandReceiver::theIdIsRememberedUntilItsExpiry()
{
    BoardCommandReceiver receiver(*m_book, *m_journal, m_clock, prefix);
    // Issued at 10:00:30, so it expires at 10:01:30.
    const QByteArray first = command({{QStringLiteral("unit"), 13}});
    QCOMPARE(receiver.take(topic, first), Verdict::UnknownAlarm);
    // At 10:01:29, one second before expiry, the id is still known.
    m_clock.current = m_clock.current.addSecs(59);
    QCOMPARE(receiver.take(topic, first), Verdict::Replayed);
    // Past its expiry a copy is late, not new.
    m_clock.current = m_clock.current.addSecs(2);
    QCOMPARE(receiver.take(topic, first), Verdict::Expired);
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestBoardCommandReceiver)
#include "tst_boardcommandreceiver.moc"
