#include "support/ConsoleFixture.h"
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingBeeper.h"

#include "bus/BusCore.h"
#include "link/ControlChars.h"
#include "monitor/Journal.h"

#include "app/Console.h"
#include "monitor/DailyLog.h"
#include "monitor/PollScheduler.h"
#include "monitor/ResponseParser.h"
#include "monitor/UnitHealth.h"
#include "support/BusWait.h"
#include "ui/Mdimain.h"
#include "ui/frmSetting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ControlChars;

// The bus side alone, as a program without windows runs it: what it tells
// the outside about lines, units and the journal.
class TestBusCore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void alarmReplyIsAnnounced();
    void lostRepliesAreJournaledOnceAMinute();
    void consoleEndRescuesWhatTheDiskRefuses_data();
    void consoleEndRescuesWhatTheDiskRefuses();

private:
    QTemporaryDir m_dir;
};

void TestBusCore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestBusCore::alarmReplyIsAnnounced()
{
    FakeSerialPort port;
    RecordingBeeper beeper;
    FakeClock clock;
    clock.current = QDateTime(QDate(2026, 12, 13), QTime(16, 0, 5));
    BusCore bus(port, beeper, clock);
    // From the start: polling's start writes a line (the bus thread's priority).
    QSignalSpy journal(&bus, &BusCore::journalLine);
    bus.mainLoad();
    QSignalSpy logged(&bus, &BusCore::lineLogged);
    QSignalSpy lamps(&bus, &BusCore::lampChanged);
    QSignalSpy states(&bus, &BusCore::unitStateChanged);

    port.receive(SOH + QByteArray("12") + STX + ESC + QByteArray("[1aFIRE\r\nx") + ETX);

    QCOMPARE(logged.count(), 1);
    QCOMPARE(logged.at(0).at(0).toInt(), 12);
    QCOMPARE(logged.at(0).at(1).toDateTime(), clock.current);
    QCOMPARE(logged.at(0).at(2).toByteArray(), QByteArray("FIRE"));

    QVERIFY(!lamps.isEmpty());
    QCOMPARE(lamps.last().at(0).toInt(), 12);
    QCOMPARE(lamps.last().at(1).value<UnitDisplay::Lamp>(), UnitDisplay::Lamp::Blue);
    // The unit's state goes out once, when the reply has been handled.
    QTRY_COMPARE(states.count(), 1);
    const UnitCounters state = states.last().at(1).value<UnitCounters>();
    QCOMPARE(states.last().at(0).toInt(), 12);
    QVERIFY(state.inAlarm);
    QCOMPARE(state.lamp, UnitDisplay::Lamp::Blue);
    QCOMPARE(state.linesLogged, quint64(1));

    // Every journal line announced is the line the file holds.
    QVERIFY(!journal.isEmpty());
    QFile file(bus.journal().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fileLines = file.readAll().split('\n');
    for (int i = 0; i < journal.count(); ++i)
        QCOMPARE(fileLines.at(i), journal.at(i).at(0).toByteArray() + '\r');
}

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// A unit that spoils its reply in every slot: the journal says so once, then
// how often it came again; the health counters count every slot.
void TestBusCore::lostRepliesAreJournaledOnceAMinute()
{
    FakeSerialPort port;
    RecordingBeeper beeper;
    FakeClock clock;
    clock.current = QDateTime(QDate(2026, 12, 13), QTime(16, 0, 0));
    BusCore bus(port, beeper, clock);
    bus.mainLoad();
    QVERIFY(port.setPortOpen(true));
    bus.state().range64 = false;
    const QDateTime start = clock.current;
    port.receive(SOH + QByteArray("02") + STX + "PART OF A LINEx" + ETX);
    for (int n = 0; n < 100; ++n) {
        clock.current = start.addMSecs(100 * n);
        bus.state().pollAddressText = "02";
        bus.scheduler().onPollTick();     // unit 02's slot
        port.completeFrame();
        port.receive(SOH + QByteArray("0")); // cut inside its address
        bus.state().pollAddressText = "03";
        bus.scheduler().onPollTick();     // the next frame gives it up
        port.completeFrame();
    }
    clock.current = start.addSecs(60);
    bus.journal().summariseRepeats();

    const QByteArray journal = readAll(bus.journal().filePath());
    const QByteArray event = "Reply of unit 02 dropped: no ETX before the next frame";
    QCOMPARE(journal.count(event), 2);
    QVERIFY2(journal.contains("16:00:00 " + event + "\r\n"), journal.constData());
    QVERIFY2(journal.contains("16:01:00 " + event + " ... repeated 99 times in the last 60 s\r\n"),
             journal.constData());
    // The unit's unfinished line ended at the first loss, marked.
    const QByteArray logged = readAll(bus.dailyLog().dayFolder(bus.state().logDate) +
                                      QStringLiteral("/Address02.txt"));
    QCOMPARE(logged, "PART OF A LINE" + DailyLog::gapMark + "\r\n");
    QCOMPARE(bus.health().counters(2).enquiries, quint64(100));
    QCOMPARE(bus.health().counters(2).misses, quint64(100));
    QCOMPARE(bus.responseParser().abandonedReplies(), quint64(100));
}

// File > Exit while the disk refuses lines: the end finishes the logs while
// the windows stand (the note's box runs an event loop, which delivers what
// the bus sent before), the operator learns where the lines are kept, the
// program quits, and the next start puts them in place. The unit's
// unfinished text is kept with them and taken up again whole.
void TestBusCore::consoleEndRescuesWhatTheDiskRefuses_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk (root)") << "full" << "No space left on device";
    QTest::newRow("day folder replaced by a file") << "file" << "Not a directory";
}

void TestBusCore::consoleEndRescuesWhatTheDiskRefuses()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QTemporaryDir data;
    QTemporaryDir stateHome;
    bool mounted = false;
    if (fault == QLatin1String("full")) {
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), data.path()}) != 0)
            QSKIP("cannot mount a tmpfs here (needs root)");
        mounted = true;
    }
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {data.path()});
    });
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", oldData);
        qunsetenv("XDG_STATE_HOME");
    });
    const auto reply = [](const QByteArray& text) { return SOH + QByteArray("05") + STX + text + 'x' + ETX; };
    const QString filler = data.path() + QStringLiteral("/filler");
    // Long enough that the last page of the file does not take them all.
    const auto numbered = [](int n) { return ("line " + QByteArray::number(n) + ' ').leftJustified(200, 'x'); };

    FakeSerialPort port;
    RecordingPrompter prompter;
    RecordingBeeper beeper;
    FakeClock clock;
    QString day;
    {
        Console console(EditionProfile::Full, prompter, port, beeper, clock);
        console.start();
        console.settingsWindow()->cmbOK_SR->click();
        settle(console);
        runOnBus(console, [&] {
            port.receive(reply(numbered(0) + "\r\n"));
            day = console.dailyLog().dayFolder(console.state().logDate);
        });
        if (fault == QLatin1String("full")) {
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (fill.write(QByteArray(4096, 'f')) == 4096) {
            }
        } else {
            QVERIFY(QFile::rename(day, day + QStringLiteral(".old")));
            QFile file(day);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        runOnBus(console, [&] {
            for (int n = 1; n < 200; ++n)
                port.receive(reply(numbered(n) + "\r\n"));
            port.receive(reply("unfinished"));
        });
        prompter.prompts.clear();
        // As a message box does, the note's own loop delivers what waits.
        bool windowsStood = false;
        prompter.whileShowing = [&] {
            windowsStood = console.existingMainWindow() != nullptr;
            QCoreApplication::processEvents();
        };
        QSignalSpy ended(&console, &Console::programEnded);

        console.mainWindow()->SubExit->trigger();

        QTRY_COMPARE(prompter.prompts.size(), 1);
        QVERIFY(windowsStood);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), 0);
        bool open = true;
        runOnBus(console, [&] { open = port.portOpen(); });
        QVERIFY(!open);
    }
    const QString note = prompter.prompts.first().text;
    QVERIFY2(note.contains(QStringLiteral(" log lines could not be written in ")), qPrintable(note));
    QVERIFY2(note.contains(reason), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("They are kept in ") + stateHome.path() +
                           QStringLiteral("/Tavrix/Rescue/")),
             qPrintable(note));

    if (fault == QLatin1String("full")) {
        QVERIFY(QFile::remove(filler));
    } else {
        QVERIFY(QFile::remove(day));
        QVERIFY(QFile::rename(day + QStringLiteral(".old"), day));
    }
    prompter.prompts.clear();
    prompter.whileShowing = nullptr;
    QByteArray unfinished;
    {
        Console console(EditionProfile::Full, prompter, port, beeper, clock);
        console.start();
        console.settingsWindow()->cmbOK_SR->click();
        settle(console);
        runOnBus(console, [&] { unfinished = console.units()[5].rxBuffer; });
    }
    QByteArray expected;
    for (int n = 0; n < 200; ++n)
        expected += numbered(n) + "\r\n";
    QCOMPARE(readAll(day + QStringLiteral("/Address05.txt")), expected);
    // The unit's unfinished text came back whole, with no gap in it.
    QCOMPARE(unfinished, QByteArray("unfinished"));
    QVERIFY(QDir(stateHome.path() + QStringLiteral("/Tavrix/Rescue")).entryList(QDir::Files).isEmpty());
}

QTEST_MAIN(TestBusCore)
#include "tst_buscore.moc"
