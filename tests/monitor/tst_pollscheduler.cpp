#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingBeeper.h"

#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ModeResets.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "link/ControlChars.h"
#include "monitor/DailyLog.h"
#include "monitor/PollScheduler.h"
#include "monitor/ResponseParser.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The poll cycle as the main window's load leaves it, over a fake port.
struct PollFixture {
    PollFixture()
    {
        applyMainLoadValues(state, units);
        pump.setPause([](int) {});
        port.open = true;
        scheduler.setLogDateCheck([this] { ++logDateChecks; });
    }

    // One poll tick and, when the port took the bytes, the send events of the whole frame.
    QByteArray pollOnce()
    {
        port.written.clear();
        scheduler.onPollTick();
        port.completeFrame();
        return port.written;
    }

    AppState state;
    UnitTable units;
    FakeSerialPort port;
    RecordingBeeper beeper;
    TransmitPump pump{state, port};
    PollScheduler scheduler{state, pump, beeper};
    int logDateChecks = 0;
};

QByteArray enquiry(const QByteArray& address)
{
    return BusFrame::build(address, BusFrame::pollEnquiry);
}

} // namespace

class TestPollScheduler : public QObject {
    Q_OBJECT
private slots:
    void pollOrder_data();
    void pollOrder();
    void maintenanceTickSendsNothing();
    void watchdogRestartsStalledCycle();
    void watchdogKeepsRunningPollWait();
    void watchdogLetsEnquiryGoOut();
    void alarmBeeps_data();
    void alarmBeeps();
};

void TestPollScheduler::pollOrder_data()
{
    QTest::addColumn<bool>("range64");
    QTest::addColumn<int>("lastAddress");
    QTest::newRow("00 to 63") << true << 63;
    QTest::newRow("00 to 31") << false << 31;
}

void TestPollScheduler::pollOrder()
{
    QFETCH(bool, range64);
    QFETCH(int, lastAddress);
    PollFixture f;
    f.state.range64 = range64;

    // No address first, then 01 .. last, then 00 after the wrap and on round again.
    QList<QByteArray> expected{enquiry(QByteArray())};
    for (int address = 1; address <= lastAddress; ++address)
        expected << enquiry(addressText(address));
    for (int address = 0; address <= lastAddress; ++address)
        expected << enquiry(addressText(address));

    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(f.pollOnce(), expected[i]);
        // The completed frame armed the next tick, 45 ms away.
        QVERIFY(f.scheduler.pollTimer().isActive());
        QCOMPARE(f.scheduler.pollTimer().interval(), 45);
        QVERIFY(!f.state.pollTickBusy);
    }
    QCOMPARE(f.logDateChecks, expected.size());
    // RTS off before each frame, on after it.
    QCOMPARE(f.port.log.mid(0, 5),
             (QStringList{"rts off", "write 01020503", "rts on", "rts off",
                          "write 013031020503"}));
}

void TestPollScheduler::maintenanceTickSendsNothing()
{
    PollFixture f;
    f.state.alarmSounding = true;
    f.state.beepCounter = 2;
    enterMaintenance(f.state);
    f.scheduler.armPollTimer();
    f.port.log.clear();

    QCOMPARE(f.pollOnce(), QByteArray());
    QCOMPARE(f.port.log, QStringList{"rts off"});
    QVERIFY(f.state.pollTickBusy);
    QVERIFY(!f.scheduler.pollTimer().isActive());
    QCOMPARE(f.logDateChecks, 0);

    // The watchdog only keeps itself running: no arming, no beep.
    for (int tick = 0; tick < 4; ++tick)
        f.scheduler.onWatchdogTick();
    QVERIFY(!f.scheduler.pollTimer().isActive());
    QVERIFY(f.scheduler.watchdogTimer().isActive());
    QCOMPARE(f.beeper.beeps, 0);
    QCOMPARE(f.state.beepCounter, qint16(2));
}

void TestPollScheduler::watchdogRestartsStalledCycle()
{
    PollFixture f;
    QCOMPARE(f.pollOnce(), enquiry(QByteArray()));
    QCOMPARE(f.pollOnce(), enquiry("01"));
    f.port.open = false;

    for (int attempt = 0; attempt < 3; ++attempt) {
        // The write fails, no send event follows: the cycle stalls on address 02.
        QCOMPARE(f.pollOnce(), QByteArray());
        QVERIFY(f.port.log.endsWith("write failed"));
        QVERIFY(!f.scheduler.pollTimer().isActive());
        QCOMPARE(f.state.pollCounter, qint16(2));
        f.scheduler.onWatchdogTick();
        QVERIFY(f.scheduler.pollTimer().isActive());
        QCOMPARE(f.scheduler.pollTimer().interval(), 45);
    }

    f.port.open = true;
    QCOMPARE(f.pollOnce(), enquiry("02"));
    QCOMPARE(f.pollOnce(), enquiry("03"));
}

void TestPollScheduler::alarmBeeps_data()
{
    QTest::addColumn<bool>("fromBus"); // the report comes through the reply parser
    QTest::addColumn<int>("secondReportAfterTick"); // 0: one report only
    QTest::addColumn<QList<int>>("beepTicks");
    QTest::newRow("one report") << false << 0 << QList<int>{3, 6, 9};
    QTest::newRow("second report after tick 2") << false << 2 << QList<int>{5, 8};
    QTest::newRow("report and clear on the bus") << true << 0 << QList<int>{3, 6, 9};
}

void TestPollScheduler::alarmBeeps()
{
    QFETCH(bool, fromBus);
    QFETCH(int, secondReportAfterTick);
    PollFixture f;
    QTemporaryDir logs;
    qputenv("XDG_DATA_HOME", logs.path().toLocal8Bit());
    FakeClock clock;
    DailyLog dailyLog(f.state, f.units, clock);
    ResponseParser parser(f.state, f.units, f.port, dailyLog);
    f.pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    const auto unitReplies = [&f](const QByteArray& payload) {
        using namespace ControlChars;
        f.port.receive(SOH + QByteArray("12") + STX + payload + ETX);
    };

    if (fromBus) {
        unitReplies(QByteArray(1, ControlChars::ESC) + "[1a" + "FIRE\r\nx");
        QVERIFY(f.state.alarmSounding);
    } else {
        // What an alarm report leaves behind.
        f.state.alarmSounding = true;
        f.state.beepCounter = 0;
    }

    QList<int> beepTicks;
    for (int tick = 1; tick <= 9; ++tick) {
        const int before = f.beeper.beeps;
        f.scheduler.onWatchdogTick();
        QVERIFY(f.scheduler.watchdogTimer().isActive());
        if (f.beeper.beeps != before)
            beepTicks << tick;
        if (tick == secondReportAfterTick)
            f.state.beepCounter = 0;
    }
    QTEST(beepTicks, "beepTicks");

    // Cleared: no more beeps.
    if (fromBus) {
        unitReplies(QByteArray(1, ControlChars::ESC) + "[0a" + "CLEAR\r\nx");
        QVERIFY(!f.state.alarmSounding);
    } else {
        f.state.alarmSounding = false;
    }
    for (int tick = 0; tick < 6; ++tick)
        f.scheduler.onWatchdogTick();
    QCOMPARE(f.beeper.beeps, beepTicks.size());
}

void TestPollScheduler::watchdogKeepsRunningPollWait()
{
    PollFixture f;
    f.scheduler.armPollTimer();
    QTest::qSleep(5); // part of the 45 ms wait has passed (no events run meanwhile)
    const int remaining = f.scheduler.pollTimer().remainingTime();
    QVERIFY(remaining < PollScheduler::pollIntervalMs);

    f.scheduler.onWatchdogTick();

    // Still armed at 45 ms, and the wait was not started over.
    QVERIFY(f.scheduler.pollTimer().isActive());
    QCOMPARE(f.scheduler.pollTimer().interval(), PollScheduler::pollIntervalMs);
    QVERIFY(f.scheduler.pollTimer().remainingTime() <= remaining);
}

void TestPollScheduler::watchdogLetsEnquiryGoOut()
{
    PollFixture f;
    QCOMPARE(f.pollOnce(), enquiry(QByteArray()));

    // The enquiry to 01 is on its way, its send events are slow to come: the
    // watchdog must not start another poll of the same unit in the middle of it.
    f.port.written.clear();
    f.scheduler.onPollTick();
    f.scheduler.onWatchdogTick();
    QVERIFY(!f.scheduler.pollTimer().isActive());
    f.port.completeFrame();
    QCOMPARE(f.port.written, enquiry("01"));
    QVERIFY(f.scheduler.pollTimer().isActive()); // armed by the enquiry's last byte

    // A send event that never comes (the port closed under the byte) is a
    // stall after all: once it is overdue, the watchdog restarts the cycle.
    f.scheduler.pollTimer().stop();
    f.scheduler.onPollTick();
    f.port.pendingSends = 0; // the event is lost
    f.scheduler.onWatchdogTick();
    QVERIFY(!f.scheduler.pollTimer().isActive());
    QTest::qSleep(TransmitPump::sendEventPatienceMs + 20);
    f.scheduler.onWatchdogTick();
    QVERIFY(f.scheduler.pollTimer().isActive());
}

QTEST_GUILESS_MAIN(TestPollScheduler)
#include "tst_pollscheduler.moc"
