#include "support/ConsoleFixture.h"
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingBeeper.h"

#include "alarms/AlarmBook.h"
#include "bus/BusCore.h"
#include "link/ControlChars.h"
#include "link/SettingsStore.h"
#include "monitor/DailyLog.h"
#include "monitor/HealthFeed.h"
#include "monitor/Journal.h"
#include "monitor/PollScheduler.h"
#include "monitor/UnitHealth.h"
#include "monitor/UnitHealthModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ControlChars;

// Alarms from the wire to the operator and back, through the real reply
// parser, the alarm book and the watchdog's beep: the lamp stays blue for
// the whole alarm, and an acknowledgement silences the beep until the next
// alarm report.
class TestAlarmFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void flow_data();
    void flow();
    void textIsTheLineThatHeldTheReport_data();
    void textIsTheLineThatHeldTheReport();
    void namedAndMissingUnits();

private:
    QTemporaryDir m_dir;
};

void TestAlarmFlow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestAlarmFlow::init()
{
    // Each case starts a day of its own: no journal of an earlier case to read back.
    QDir(DailyLog::logRoot()).removeRecursively();
}

namespace {

QByteArray reply(const QByteArray& address, const QByteArray& payload)
{
    return SOH + address + STX + payload + 'x' + ETX;
}

QString lampName(UnitDisplay::Lamp lamp)
{
    switch (lamp) {
    case UnitDisplay::Lamp::Red:
        return QStringLiteral("red");
    case UnitDisplay::Lamp::Yellow:
        return QStringLiteral("yellow");
    case UnitDisplay::Lamp::Green:
        return QStringLiteral("green");
    case UnitDisplay::Lamp::Blue:
        return QStringLiteral("blue");
    }
    return QString();
}

} // namespace

void TestAlarmFlow::flow_data()
{
    // Steps: "alarm NN" (the unit's alarm report with its line), "nak NN",
    // "text NN", "clear NN" (its alarm-cleared report), "ack NN" (the
    // operator acknowledges the unit's alarm), "tick" (a watchdog tick).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lamps12");  // unit 12's lamp after each step
    QTest::addColumn<QList<int>>("beepTicks"); // the ticks that beeped, counted from 1
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QStringList>("history");

    const QStringList ticks6{"tick", "tick", "tick", "tick", "tick", "tick"};
    QTest::newRow("nobody acknowledges: the beep every third tick, as always")
        << (QStringList{"alarm 12"} + ticks6 + QStringList{"clear 12", "tick", "tick", "tick"})
        << QStringList{"blue", "blue",  "blue",  "blue",  "blue", "blue",
                       "blue", "green", "green", "green", "green"}
        << QList<int>{3, 6} << QStringList{"12 cleared, not acknowledged FIRE ZONE 3"}
        << QStringList();
    QTest::newRow("raise, acknowledge, clear: the beep stops at the acknowledgement")
        << (QStringList{"alarm 12", "tick", "tick", "tick", "ack 12"} + ticks6 +
            QStringList{"clear 12"})
        << QStringList{"blue", "blue", "blue", "blue", "blue", "blue",
                       "blue", "blue", "blue", "blue", "blue", "green"}
        << QList<int>{3} << QStringList() << QStringList{"12 cleared, acknowledged FIRE ZONE 3"};
    QTest::newRow("raise, clear, acknowledge")
        << QStringList{"alarm 12", "tick", "clear 12", "tick", "tick", "tick", "ack 12"}
        << QStringList{"blue", "blue", "green", "green", "green", "green", "green"} << QList<int>()
        << QStringList() << QStringList{"12 cleared, acknowledged FIRE ZONE 3"};
    QTest::newRow("a NAK during the alarm: the lamp stays blue")
        << QStringList{"alarm 12", "nak 12", "tick", "nak 12", "text 12", "clear 12", "nak 12"}
        << QStringList{"blue", "blue", "blue", "blue", "blue", "green", "yellow"} << QList<int>()
        << QStringList{"12 cleared, not acknowledged FIRE ZONE 3"} << QStringList();
    QTest::newRow("a second alarm after an acknowledgement sounds again from tick 3")
        << QStringList{"alarm 12", "ack 12", "tick", "tick", "tick", "alarm 05",
                       "tick",     "tick",   "tick", "tick", "tick", "tick"}
        << QStringList{"blue", "blue", "blue", "blue", "blue", "blue",
                       "blue", "blue", "blue", "blue", "blue", "blue"}
        << QList<int>{6, 9}
        << QStringList{"05 active, not acknowledged FIRE ZONE 3",
                       "12 active, acknowledged FIRE ZONE 3"}
        << QStringList();
}

void TestAlarmFlow::flow()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lamps12);
    QFETCH(QList<int>, beepTicks);
    QFETCH(QStringList, active);
    QFETCH(QStringList, history);

    FakeSerialPort port;
    RecordingBeeper beeper;
    FakeClock clock;
    BusCore bus(port, beeper, clock);
    bus.mainLoad();
    UnitDisplay::Lamp lamp12 = UnitDisplay::Lamp::Red;
    connect(&bus, &BusCore::lampChanged, this, [&lamp12](int unit, UnitDisplay::Lamp lamp) {
        if (unit == 12)
            lamp12 = lamp;
    });

    QStringList lamps;
    QList<int> beeped;
    int tick = 0;
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QByteArray address = words.value(1).toLatin1();
        if (words[0] == QLatin1String("alarm"))
            port.receive(reply(address, ESC + QByteArray("[1aFIRE ZONE 3\r\n")));
        else if (words[0] == QLatin1String("clear"))
            port.receive(reply(address, ESC + QByteArray("[0aFIRE ZONE 3 CLEARED\r\n")));
        else if (words[0] == QLatin1String("nak"))
            port.receive(reply(address, QByteArray(1, NAK)));
        else if (words[0] == QLatin1String("text"))
            port.receive(reply(address, "PRESSURE 2.1 BAR\r\n"));
        else if (words[0] == QLatin1String("ack")) {
            for (const AlarmEntry& entry : bus.alarmBook().snapshot().active) {
                if (entry.unit == address.toInt())
                    bus.alarmBook().acknowledge({entry.id}, QStringLiteral("jdoe"));
            }
        } else if (words[0] == QLatin1String("tick")) {
            ++tick;
            const int before = beeper.beeps;
            bus.scheduler().onWatchdogTick();
            if (beeper.beeps > before)
                beeped << tick;
        }
        QCoreApplication::processEvents(); // the event is over: the book sends its copy
        lamps << lampName(lamp12);
    }
    QCOMPARE(lamps, lamps12);
    QCOMPARE(beeped, beepTicks);

    const auto describe = [](const QList<AlarmEntry>& entries) {
        QStringList texts;
        for (const AlarmEntry& e : entries)
            texts << QStringLiteral("%1 %2 %3")
                         .arg(e.unit, 2, 10, QLatin1Char('0'))
                         .arg(e.stateText(), QString::fromLatin1(e.text));
        return texts;
    };
    const AlarmSnapshot book = bus.alarmBook().snapshot();
    QCOMPARE(describe(book.active), active);
    QCOMPARE(describe(book.history), history);
}

// Unit 12's replies, as the wire brings them, and the alarm the book makes
// of them: its text is the line that held the report, whichever reply ends it.
void TestAlarmFlow::textIsTheLineThatHeldTheReport_data()
{
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("journal"); // unit 12's alarm lines, without the time

    const QByteArray report = ESC + QByteArray("[1a");
    QTest::newRow("a line in pieces ends in the reply of the report")
        << QList<QByteArray>{"00:49:3", "9 ZONE 3 OK\r\n" + report + "FIRE ZONE 3\r\n"}
        << QStringLiteral("FIRE ZONE 3") << QStringList{"Address 12 alarm raised: FIRE ZONE 3"};
    QTest::newRow("the report's line ends in a later reply")
        << QList<QByteArray>{"00:49:39 OK\r\n" + report + "FIRE ZO", "NE 3\r\nNEXT LINE\r\n"}
        << QStringLiteral("FIRE ZONE 3")
        << QStringList{"Address 12 alarm raised", "Address 12 alarm text (raised 10:00:00): FIRE ZONE 3"};
    QTest::newRow("the report inside its line")
        << QList<QByteArray>{"FIRE " + report + "ZONE 3\r\n"} << QStringLiteral("FIRE ZONE 3")
        << QStringList{"Address 12 alarm raised: FIRE ZONE 3"};
    QTest::newRow("the escape split over two replies after a piece of a line")
        << QList<QByteArray>{"00:49", QByteArray(":39 OK\r\n") + ESC + "[", "1aFIRE\r\n"} << QStringLiteral("FIRE")
        << QStringList{"Address 12 alarm raised: FIRE"};
    QTest::newRow("the report alone on its line: the next line")
        << QList<QByteArray>{report + "\r\n", "FIRE ZONE 3\r\n"} << QStringLiteral("FIRE ZONE 3")
        << QStringList{"Address 12 alarm raised", "Address 12 alarm text (raised 10:00:00): FIRE ZONE 3"};
    QTest::newRow("a second report while it stands")
        << QList<QByteArray>{report + "FIRE\r\n", "OTHER\r\n", report + "SMOKE\r\n"}
        << QStringLiteral("FIRE (2 reports: SMOKE)")
        << QStringList{"Address 12 alarm raised: FIRE",
                       "Address 12 alarm reported again (raised 10:00:00): SMOKE"};
}

void TestAlarmFlow::textIsTheLineThatHeldTheReport()
{
    QFETCH(QList<QByteArray>, payloads);
    FakeSerialPort port;
    RecordingBeeper beeper;
    FakeClock clock;
    BusCore bus(port, beeper, clock);
    bus.mainLoad();
    for (const QByteArray& payload : payloads) {
        port.receive(reply("12", payload));
        QCoreApplication::processEvents(); // the reply is handled: the book sends its copy
    }
    const AlarmSnapshot book = bus.alarmBook().snapshot();
    QCOMPARE(book.active.size(), 1);
    QTEST(book.active.first().textWithReports(), "text");
    QFile file(bus.journal().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.contains("Address 12 alarm"))
            lines << QString::fromLatin1(line.mid(9).chopped(1));
    }
    QTEST(lines, "journal");
}

// [Units] on the bus side: names in the journal and the health table, an
// expected unit that never answers is missing, a bad line told once.
void TestAlarmFlow::namedAndMissingUnits()
{
    {
        SettingsStore settings;
        settings.setValue(QStringLiteral("Units/12"), QStringLiteral("Boiler room"));
        settings.setValue(QStringLiteral("Units/7x"), QStringLiteral("Pump"));
        settings.setValue(QStringLiteral("Units/Expected"), QStringLiteral("05 07 12"));
    }
    FakeSerialPort port;
    RecordingBeeper beeper;
    FakeClock clock;
    BusCore bus(port, beeper, clock);
    // The main load reads them, once: the file's later changes are not seen.
    bus.mainLoad();
    SettingsStore().remove(QStringLiteral("Units"));
    UnitHealth& health = bus.health();
    const auto poll = [&](const QByteArray& address, const QByteArray& answer) {
        health.enquirySent(address);
        if (!answer.isEmpty())
            port.receive(reply(address, answer));
        QCoreApplication::processEvents();
    };
    // From the day's journal file: the settings were read before anyone listened.
    // The bus thread's priority, told at polling's start, depends on this
    // machine's rights (tst_busrealtime's business): it is left out here.
    const auto events = [&bus] {
        QFile file(bus.journal().filePath());
        QStringList texts;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty() && !line.mid(9).toLower().startsWith("the bus runs at"))
                    texts << QString::fromLatin1(line.mid(9).chopped(1));
        }
        return texts;
    };

    for (int cycle = 0; cycle < 2; ++cycle) {
        poll("05", QByteArray(1, NAK));
        poll("07", QByteArray());
        poll("12", cycle == 0 ? ESC + QByteArray("[1aFIRE ZONE 3\r\n") : QByteArray(1, NAK));
        poll("13", QByteArray());
    }
    QCOMPARE(health.state(7), UnitHealth::State::Missing);
    QCOMPARE(health.state(13), UnitHealth::State::NeverAnswered); // nobody installed one there
    QVERIFY(health.summary(12).startsWith(QStringLiteral("Address 12 (Boiler room): in alarm")));
    UnitHealthModel model;
    model.show(health.snapshot(32));
    QCOMPARE(model.index(12, UnitHealthModel::AddressColumn).data().toString(),
             QStringLiteral("12 (Boiler room)"));
    QCOMPARE(model.index(7, UnitHealthModel::StateColumn).data().toString(),
             QStringLiteral("missing"));

    poll("07", QByteArray(1, NAK));
    QCOMPARE(health.state(7), UnitHealth::State::Answering);
    // The bad line once, at the start; the rest of the section used.
    QCOMPARE(events(),
             (QStringList{"Setting [Units] 7x: not an address 00 to 63 nor Expected, ignored",
                          "Address 12 (Boiler room) alarm raised: FIRE ZONE 3",
                          "Address 07 missing: expected, no answer in the first poll cycle",
                          "Address 07 answering, no longer missing"}));
}

QTEST_GUILESS_MAIN(TestAlarmFlow)
#include "tst_alarmflow.moc"
