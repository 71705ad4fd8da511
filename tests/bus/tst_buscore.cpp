#include "support/ConsoleFixture.h"
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingBeeper.h"

#include "bus/BusCore.h"
#include "link/ControlChars.h"
#include "monitor/Journal.h"

#include <QFile>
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
    bus.mainLoad();
    QSignalSpy logged(&bus, &BusCore::lineLogged);
    QSignalSpy lamps(&bus, &BusCore::lampChanged);
    QSignalSpy states(&bus, &BusCore::unitStateChanged);
    QSignalSpy journal(&bus, &BusCore::journalLine);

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

QTEST_GUILESS_MAIN(TestBusCore)
#include "tst_buscore.moc"
