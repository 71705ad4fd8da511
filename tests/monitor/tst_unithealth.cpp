/*
 * Drives UnitHealth through scripted poll slots and checks its accounting. Replies enter through
 * the real ResponseParser, which reads them from a fake serial port through TransmitPump.
 * Enquiries and pauses are called on UnitHealth directly, with a fake clock stepping one second
 * per slot. After each script the test compares unit 05's counters, state and last lamp, the bus
 * counters and the journal lines. Other cases cover the alarm notice in the status bar,
 * PollingStatus's pause notices, the silent-cycle notice and how the LostAfterMisses setting is
 * read.
 */
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUnitDisplay.h"

#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/StatusNotices.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/PollingStatus.h"
#include "monitor/ResponseParser.h"
#include "monitor/UnitHealth.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ControlChars;

namespace {

// Frames a reply as SOH, the two-character address, STX, the payload and ETX; the "bad" and
// "empty" kinds below build their frames by hand to break or empty this shape.
QByteArray reply(const QByteArray& address, const QByteArray& payload)
{
    return SOH + address + STX + payload + ETX;
}

// Prefixes the escape byte, so the "alarm" and "clear" kinds carry their escape sequence ahead of
// the text.
QByteArray esc(const char* rest)
{
    return QByteArray(1, ESC) + rest;
}

// One slot event of a script: "poll 05" ("poll --" carries no address),
// "nak 05", "text 05", "empty 05", "alarm 05", "clear 05" (replies of that
// unit), "bad" (third byte not STX), "noname" (address 6A), "pause".
QByteArray bytesOf(const QByteArray& kind, const QByteArray& address)
{
    // Each kind yields a non-empty frame. An unknown kind falls through to an empty array, which
    // replySlots rejects with the step's text.
    if (kind == "nak")
        return reply(address, QByteArray(1, NAK) + 'x');
    if (kind == "text")
        return reply(address, "hi\rx");
    if (kind == "empty")
        return SOH + address + STX + ETX;
    if (kind == "alarm")
        return reply(address, esc("[1a") + "FIRE\rx");
    if (kind == "clear")
        return reply(address, esc("[0a") + "OK\rx");
    if (kind == "bad")
        return SOH + QByteArray("05x") + "hi\rx" + ETX;
    if (kind == "noname")
        return reply("6A", "hi\rx");
    return QByteArray();
}

// Flattens the counters into one string so a data row can state all of them in a single column.
QString countersText(const UnitCounters& c)
{
    return QStringLiteral("enq %1 nak %2 text %3 empty %4 alarm %5 lines %6 run %7 longest %8 "
                          "misses %9 lost %10")
        .arg(c.enquiries)
        .arg(c.nakAnswers)
        .arg(c.textAnswers)
        .arg(c.emptyAnswers)
        .arg(c.alarmAnswers)
        .arg(c.linesLogged)
        .arg(c.missRun)
        .arg(c.longestMissRun)
        .arg(c.misses)
        .arg(c.timesLost);
}

// Reads the journal back from its file and returns an empty list when that file cannot be opened,
// as when nothing was written.
QStringList journalEvents(const Journal& journal)
{
    QFile file(journal.filePath());
    QStringList events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    // Splitting on '\n' leaves each line's CR at its end and an empty piece after the last line,
    // which the isEmpty test skips.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            events << QString::fromLatin1(line.mid(9).chopped(1)); // no time, no CR
    return events;
}

} // namespace

// The reply accounting beside the real reply parser: slot by slot, the
// counters, the state, the lamp, the journal and the alarm notice.
class TestUnitHealth : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void replySlots_data();
    void replySlots();
    void alarmNoticeAndPauses();
    void carriedOverAlarmShowsBlue();
    void silentCycleIsSaid_data();
    void silentCycleIsSaid();
    void silenceNoticeEndsWithAnAnswerOrAPause();
    void lostAfterMissesSetting_data();
    void lostAfterMissesSetting();

private:
    // Holds both the data location set in initTestCase and the per-row settings files of
    // lostAfterMissesSetting.
    QTemporaryDir m_dir;
};

void TestUnitHealth::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points the XDG data location into the temporary directory before any test runs, so the log
    // root the tests write under sits there.
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

void TestUnitHealth::init()
{
    // Each test starts with no journal or log files left by an earlier one, so journalEvents sees
    // only that test's lines.
    QDir(DailyLog::logRoot()).removeRecursively();
}

void TestUnitHealth::replySlots_data()
{
    QTest::addColumn<int>("lostAfter");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QString>("counters"); // of unit 05
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("lamp"); // unit 05's last lamp, "" when never set
    QTest::addColumn<QString>("bus");  // dropped, naming no unit, naming another unit
    QTest::addColumn<QStringList>("journal");

    // Named for rows whose journal must stay empty.
    const QStringList quiet;
    // Four answered slots, one of each kind. Only the text and alarm answers add logged lines, and
    // the alarm's lamp, blue, is the last one set.
    QTest::newRow("an answer of each kind")
        << 3
        << QByteArrayList{"poll 05", "nak 05",   "poll 05", "text 05",
                          "poll 05", "empty 05", "poll 05", "alarm 05"}
        << "enq 4 nak 1 text 1 empty 1 alarm 1 lines 2 run 0 longest 0 misses 0 lost 0"
        << "in alarm" << "05 blue" << "0 0 0" << QStringList{"Address 05 alarm raised"};
    // A slot is judged when the next enquiry opens. The two unanswered polls of 05 therefore count
    // as misses only once "poll 06" closes the second one.
    QTest::newRow("misses below the limit")
        << 3 << QByteArrayList{"poll 05", "nak 05", "poll 05", "poll 05", "poll 06"}
        << "enq 3 nak 1 text 0 empty 0 alarm 0 lines 0 run 2 longest 2 misses 2 lost 0"
        << "answering" << "05 yellow" << "0 0 0" << quiet;
    // The miss run reaches the limit of 3 when "poll 06" closes the third empty slot, and only
    // then is the unit lost and its lamp red.
    QTest::newRow("lost after three misses in a row: red")
        << 3 << QByteArrayList{"poll 05", "text 05", "poll 05", "poll 05", "poll 05", "poll 06"}
        << "enq 4 nak 0 text 1 empty 0 alarm 0 lines 1 run 3 longest 3 misses 3 lost 1"
        << "lost" << "05 red" << "0 0 0" << QStringList{"Address 05 lost after 3 misses"};
    // The slots run at seconds 1 to 5. The last answer came in the slot at second 1 and the NAK in
    // the slot at second 5, which gives 4 s. The NAK resets the run, but the longest run and the
    // total misses stay at 3.
    QTest::newRow("the first answer after that sets the lamp as usual")
        << 3
        << QByteArrayList{"poll 05", "text 05", "poll 05", "poll 05", "poll 05", "poll 05",
                          "nak 05", "poll 06"}
        << "enq 5 nak 1 text 1 empty 0 alarm 0 lines 1 run 0 longest 3 misses 3 lost 1"
        << "answering" << "05 yellow" << "0 0 0"
        << QStringList{"Address 05 lost after 3 misses", "Address 05 answering again after 4 s"};
    // Being lost leaves the lamp blue and the state "in alarm" while the alarm stands.
    QTest::newRow("lost in alarm stays blue")
        << 3 << QByteArrayList{"poll 05", "alarm 05", "poll 05", "poll 05", "poll 05", "poll 06"}
        << "enq 4 nak 0 text 0 empty 0 alarm 1 lines 1 run 3 longest 3 misses 3 lost 1"
        << "in alarm" << "05 blue" << "0 0 0"
        << QStringList{"Address 05 alarm raised", "Address 05 lost after 3 misses"};
    // Between alarm and loss, a NAK answer does not clear the alarm or its blue lamp.
    QTest::newRow("lost in alarm after a NAK: blue")
        << 3 << QByteArrayList{"poll 05", "alarm 05", "poll 05", "nak 05", "poll 05", "poll 05",
                               "poll 05", "poll 06"}
        << "enq 5 nak 1 text 0 empty 0 alarm 1 lines 1 run 3 longest 3 misses 3 lost 1"
        << "in alarm" << "05 blue" << "0 0 0"
        << QStringList{"Address 05 alarm raised", "Address 05 lost after 3 misses"};
    // The alarm reply is at second 1 and the clear reply at second 3, hence 2 s. The clearing
    // reply counts as a text answer.
    QTest::newRow("alarm cleared: how long it lasted")
        << 3 << QByteArrayList{"poll 05", "alarm 05", "poll 06", "poll 05", "clear 05", "poll 06"}
        << "enq 2 nak 0 text 1 empty 0 alarm 1 lines 2 run 0 longest 0 misses 0 lost 0"
        << "answering" << "05 green" << "0 0 0"
        << QStringList{"Address 05 alarm raised", "Address 05 alarm cleared after 2 s"};
    // With no answer ever heard, four misses stay below nothing to lose. The state stays "never
    // answered" and no lamp is ever set for 05.
    QTest::newRow("never answered stays red, never lost")
        << 3 << QByteArrayList{"poll 05", "poll 05", "poll 05", "poll 05", "poll 06"}
        << "enq 4 nak 0 text 0 empty 0 alarm 0 lines 0 run 4 longest 4 misses 4 lost 0"
        << "never answered" << "" << "0 0 0" << quiet;
    // The frame names 06 while 05's slot is open, so it counts against the bus as naming another
    // unit and 05 gets a miss.
    QTest::newRow("reply naming another unit: a miss")
        << 3 << QByteArrayList{"poll 05", "nak 06", "poll 06"}
        << "enq 1 nak 0 text 0 empty 0 alarm 0 lines 0 run 1 longest 1 misses 1 lost 0"
        << "never answered" << "" << "0 0 1" << quiet;
    // A third byte that is not STX makes the frame dropped, counted in the first bus figure.
    QTest::newRow("damaged frame: a miss")
        << 3 << QByteArrayList{"poll 05", "bad", "poll 06"}
        << "enq 1 nak 0 text 0 empty 0 alarm 0 lines 0 run 1 longest 1 misses 1 lost 0"
        << "never answered" << "" << "1 0 0" << quiet;
    // 6A names no unit, counted in the second bus figure.
    QTest::newRow("reply naming no unit: a miss")
        << 3 << QByteArrayList{"poll 05", "noname", "poll 06"}
        << "enq 1 nak 0 text 0 empty 0 alarm 0 lines 0 run 1 longest 1 misses 1 lost 0"
        << "never answered" << "" << "0 1 0" << quiet;
    // Nothing is counted for 05. The parser still sets its lamp through UnitHealth, while the bus
    // counts the reply as naming another unit.
    QTest::newRow("the enquiry without address asks nobody")
        << 3 << QByteArrayList{"poll --", "nak 05", "poll 01"}
        << "enq 0 nak 0 text 0 empty 0 alarm 0 lines 0 run 0 longest 0 misses 0 lost 0"
        << "never answered" << "05 yellow" << "0 0 1" << quiet;
    // abandonSlot closes 05's slot without a miss, so its enquiry counts but the miss run stays at
    // 0.
    QTest::newRow("a pause counts the open slot for nothing")
        << 3 << QByteArrayList{"poll 05", "pause", "poll 06"}
        << "enq 1 nak 0 text 0 empty 0 alarm 0 lines 0 run 0 longest 0 misses 0 lost 0"
        << "never answered" << "" << "0 0 0" << quiet;
    // With the limit at 1, a single unanswered slot after an empty answer is enough to be lost.
    QTest::newRow("LostAfterMisses 1")
        << 1 << QByteArrayList{"poll 05", "empty 05", "poll 05", "poll 06"}
        << "enq 2 nak 0 text 0 empty 1 alarm 0 lines 0 run 1 longest 1 misses 1 lost 1"
        << "lost" << "05 red" << "0 0 0" << QStringList{"Address 05 lost after 1 misses"};
}

void TestUnitHealth::replySlots()
{
    QFETCH(int, lostAfter);
    QFETCH(QByteArrayList, script);

    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    TransmitPump pump(state, port);
    DailyLog log(state, units, clock);
    Journal journal(clock, DailyLog::logRoot());
    StatusNotices notices;
    ResponseParser parser(state, units, port, log);
    // health is the parser's display and health target, and it passes lamps on to the recording
    // display. The lamps in display.lamps are therefore what UnitHealth forwarded.
    UnitHealth health(units, clock, journal, notices);
    RecordingUnitDisplay display;
    health.setDisplay(&display);
    health.setLostAfterMisses(lostAfter);
    parser.setDisplay(&health);
    parser.setHealth(&health);
    // Bytes given to the fake port reach the parser through the pump's reply receiver.
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    log.createLogFolders();

    // Sums every byte fed in, damaged frames included, to match against the bus byte counter.
    quint64 bytesSent = 0;
    for (const QByteArray& step : script) {
        const QByteArrayList words = step.split(' ');
        if (words.first() == "poll") {
            // The clock steps before each enquiry, so the durations in the journal rows are whole
            // seconds counted in slots.
            clock.current = clock.current.addSecs(1); // one second per slot
            health.enquirySent(words.at(1) == "--" ? QByteArray() : words.at(1));
        } else if (words.first() == "pause") {
            health.abandonSlot();
        } else {
            const QByteArray bytes = bytesOf(words.first(), words.value(1));
            QVERIFY2(!bytes.isEmpty(), step.constData());
            bytesSent += quint64(bytes.size());
            port.receive(bytes);
        }
    }

    // All checks concern unit 05. Other addresses in a script serve only to close its slots or to
    // hit the bus counters.
    QTEST(countersText(health.counters(5)), "counters");
    QTEST(UnitHealth::stateText(health.state(5)), "state");
    // Keeps the last lamp recorded for 05 and stays empty when none was set.
    QString lastLamp;
    for (const QString& lamp : display.lamps)
        if (lamp.startsWith(QLatin1String("05 ")))
            lastLamp = lamp;
    QTEST(lastLamp, "lamp");
    const BusCounters& bus = health.bus();
    QTEST(QStringLiteral("%1 %2 %3")
              .arg(bus.framesDropped)
              .arg(bus.repliesNamingNoUnit)
              .arg(bus.repliesNamingOtherUnit),
          "bus");
    QCOMPARE(bus.bytesReceived, bytesSent);
    QTEST(journalEvents(journal), "journal");
}

// The status bar names the units in alarm and since when, and says why
// polling is paused; the journal has the turns of the bus.
void TestUnitHealth::alarmNoticeAndPauses()
{
    UnitTable units;
    FakeClock clock;
    Journal journal(clock, DailyLog::logRoot());
    StatusNotices notices;
    UnitHealth health(units, clock, journal, notices);
    PollingStatus polling(journal, notices, health);
    // Counts alarmRaised emissions to show that a repeated report of a standing alarm emits
    // nothing.
    QSignalSpy raised(&health, &UnitHealth::alarmRaised);

    clock.current.setTime(QTime(14, 1, 3));
    health.alarmReported(12);
    health.alarmReported(12); // the escape seen again at the next reply: nothing new
    clock.current.setTime(QTime(14, 2, 0));
    health.alarmReported(5);
    QCOMPARE(raised.count(), 2);
    // The notice lists Address 05 before Address 12, though 12 was raised first, and each with the
    // time of its first report.
    QCOMPARE(notices.notice(StatusNotices::Source::Alarm),
             QStringLiteral("ALARM Address 05 since 14:02:00, Address 12 since 14:01:03"));
    QVERIFY(notices.alarmStanding());

    // The journal gets "Polling started" at the first enquiry after an open and again after
    // maintenance ends, but not for the second enquiry.
    polling.portOpened(1, QStringLiteral("/dev/ttyS0"));
    polling.enquirySent();
    polling.enquirySent();
    QCOMPARE(notices.notice(StatusNotices::Source::Polling), QString());
    // While maintenance runs, the polling notice names it. The next enquiry after leaving clears
    // it.
    polling.maintenanceEntered(QStringLiteral("Remote Keyboard"));
    QCOMPARE(notices.notice(StatusNotices::Source::Polling),
             QStringLiteral("Polling paused: Remote Keyboard"));
    polling.maintenanceLeft();
    polling.enquirySent();
    QCOMPARE(notices.notice(StatusNotices::Source::Polling), QString());
    // The journal line shows the newline in the error text as a space.
    polling.portFailed(2, QStringLiteral("/dev/ttyS1"), QStringLiteral("No such file\nor directory"));

    clock.current.setTime(QTime(14, 3, 10));
    // The second clear of 12 adds no journal line. The durations run from first report to clear:
    // 14:01:03 to 14:03:10 is 2 min 07 s, and 14:02:00 to 14:03:10 is 1 min 10 s.
    health.alarmClearedReported(12);
    health.alarmClearedReported(12);
    health.alarmClearedReported(5);
    QCOMPARE(notices.notice(StatusNotices::Source::Alarm), QString());

    QCOMPARE(journalEvents(journal),
             (QStringList{"Address 12 alarm raised", "Address 05 alarm raised",
                          "Port COM1 /dev/ttyS0 opened", "Polling started",
                          "Remote Keyboard entered", "Remote Keyboard left", "Polling started",
                          "Port COM2 /dev/ttyS1 failed: No such file or directory",
                          "Address 12 alarm cleared after 2 min 07 s",
                          "Address 05 alarm cleared after 1 min 10 s"}));
}

// An alarm carried over a restart is shown as any standing alarm: the lamp
// blue and the status bar's notice, though no report was heard since.
void TestUnitHealth::carriedOverAlarmShowsBlue()
{
    UnitTable units;
    FakeClock clock;
    Journal journal(clock, DailyLog::logRoot());
    StatusNotices notices;
    UnitHealth health(units, clock, journal, notices);
    RecordingUnitDisplay display;
    health.setDisplay(&display);

    // The start time comes from outside, not from the clock, and becomes the notice's "since"
    // time.
    health.alarmCarriedOver(5, QDateTime(clock.current.date(), QTime(9, 30, 0)));
    QCOMPARE(display.lamps, QStringList{"05 blue"});
    QCOMPARE(notices.notice(StatusNotices::Source::Alarm), QStringLiteral("ALARM Address 05 since 09:30:00"));
}

namespace {

// The reply accounting and the polling status, wired as the bus core wires them.
struct Accounting {
    UnitTable units;
    FakeClock clock;
    // The members are built in declaration order, so each one's references (clock, journal,
    // notices, health) already exist when it is constructed.
    Journal journal{clock, DailyLog::logRoot()};
    StatusNotices notices;
    UnitHealth health{units, clock, journal, notices};
    PollingStatus polling{journal, notices, health};
};

// What the bus core does for each enquiry of the 32-unit range from a start:
// the unaddressed one, then 01..31, 00, 01; `answering` answers in its slot.
void pollFromStart(UnitHealth& health, PollingStatus& polling, int answering = -1)
{
    // The first enquiry carries no address, as at a polling start.
    QList<QByteArray> addresses{QByteArray()};
    for (int unit = 1; unit <= 31; ++unit)
        addresses.append(addressText(unit));
    // The final "01" opens a new slot and so closes the slot of 00, letting an answer from 00
    // count in the cycle.
    addresses << "00" << "01";
    for (const QByteArray& address : addresses) {
        health.enquirySent(address);
        polling.enquirySent(address);
        // The isEmpty test keeps the unaddressed slot from matching unit 00, since an empty
        // address converts to 0. With -1 or 40, nobody answers.
        if (!address.isEmpty() && address.toInt() == answering)
            health.replyProcessed(answering, QByteArray(1, NAK));
    }
}

} // namespace

// A port that opened on a bus where no unit answers a whole cycle says so in
// the status bar; one answer anywhere in the cycle, even in the last slot, is enough.
void TestUnitHealth::silentCycleIsSaid_data()
{
    QTest::addColumn<int>("answering");
    QTest::addColumn<QString>("notice");
    const QString silent = QStringLiteral("No unit answers on COM1 (/dev/ttyS0)");
    QTest::newRow("nobody") << -1 << silent;
    QTest::newRow("unit 05") << 5 << QString();
    QTest::newRow("unit 31") << 31 << QString();
    QTest::newRow("unit 00, polled last") << 0 << QString();
    // Unit 40 is never polled in the 32-unit range, so no answer is heard and the cycle stays
    // silent.
    QTest::newRow("unit 40, outside the range") << 40 << silent;
}

void TestUnitHealth::silentCycleIsSaid()
{
    QFETCH(int, answering);
    Accounting a;
    a.polling.portOpened(1, QStringLiteral("/dev/ttyS0"));
    // The port must be opened first: without portOpened no silence notice is given (see the next
    // test).
    pollFromStart(a.health, a.polling, answering);
    QTEST(a.notices.notice(StatusNotices::Source::Silence), "notice");
}

void TestUnitHealth::silenceNoticeEndsWithAnAnswerOrAPause()
{
    Accounting a;
    UnitHealth& health = a.health;
    PollingStatus& polling = a.polling;
    StatusNotices& notices = a.notices;
    const QString silent = QStringLiteral("No unit answers on COM2 (/tmp/bus)");

    // Nothing is said before a port has opened.
    pollFromStart(health, polling);
    QCOMPARE(notices.notice(StatusNotices::Source::Silence), QString());

    polling.portOpened(2, QStringLiteral("/tmp/bus"));
    pollFromStart(health, polling);
    QCOMPARE(notices.notice(StatusNotices::Source::Silence), silent);
    // Unit 01 answers in the slot that is open: gone at the next enquiry.
    health.replyProcessed(1, QByteArray(1, NAK));
    health.enquirySent("02");
    polling.enquirySent("02");
    QCOMPARE(notices.notice(StatusNotices::Source::Silence), QString());

    // A paused bus is not a silent one; after the pause a new cycle is watched.
    polling.pause(QStringLiteral("Settings"));
    pollFromStart(health, polling);
    QCOMPARE(notices.notice(StatusNotices::Source::Silence), silent);
    polling.pause(QStringLiteral("Port lost"));
    QCOMPARE(notices.notice(StatusNotices::Source::Silence), QString());

    const QStringList events = journalEvents(a.journal);
    // The silent notice was journaled once per silent cycle, and the answer between them as "A
    // unit answers".
    QCOMPARE(events.count(silent), 2);
    QVERIFY(events.contains(QStringLiteral("A unit answers")));
}

void TestUnitHealth::lostAfterMissesSetting_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<int>("misses");
    QTest::addColumn<QString>("badValue");
    // The last two columns separate a null badValue (nothing wrong) from any string, including an
    // empty one read from "LostAfterMisses=".
    QTest::addColumn<bool>("bad"); // a value stands and is not used

    // A file with no Monitor section gives the default of 3 and reports nothing.
    QTest::newRow("no setting") << QByteArray("[Settings]\nMainLeft=10\n") << 3 << QString() << false;
    QTest::newRow("5") << QByteArray("[Monitor]\nLostAfterMisses=5\n") << 5 << QString() << false;
    QTest::newRow("1 and 100 are the bounds")
        << QByteArray("[Monitor]\nLostAfterMisses=100\n") << 100 << QString() << false;
    // Values outside 1 to 100 and text that is not a number give the default of 3, and the text as
    // read is handed back.
    QTest::newRow("0") << QByteArray("[Monitor]\nLostAfterMisses=0\n") << 3 << QString("0") << true;
    QTest::newRow("101") << QByteArray("[Monitor]\nLostAfterMisses=101\n") << 3 << QString("101") << true;
    QTest::newRow("no number") << QByteArray("[Monitor]\nLostAfterMisses=abc\n") << 3
                               << QString("abc") << true;
    // An empty value is still a value that stands, so badValue is an empty but non-null string.
    QTest::newRow("empty") << QByteArray("[Monitor]\nLostAfterMisses=\n") << 3 << QString("") << true;
}

void TestUnitHealth::lostAfterMissesSetting()
{
    QFETCH(QByteArray, fileText);
    // QSettings keeps what it read of a file: one file per row.
    const QString path =
        m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".conf"));
    // Each row writes its own file named by its data tag, so no QSettings reading sees another
    // row's text.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(fileText);
    file.close();

    const QSettings settings(path, QSettings::IniFormat);
    QString badValue;
    QTEST(UnitHealth::lostAfterMissesSetting(settings, &badValue), "misses");
    QTEST(badValue, "badValue");
    // A null badValue means no value stood or the value was used.
    QTEST(!badValue.isNull(), "bad");
}

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestUnitHealth)
#include "tst_unithealth.moc"
