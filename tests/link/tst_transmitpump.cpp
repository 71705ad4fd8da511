#include "support/FakeSerialPort.h"
#include "support/RecordingBeeper.h"

#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/TransmitPump.h"
#include "monitor/PollScheduler.h"

#include <QSignalSpy>
#include <QTest>

// The pump against a recording port; pauses are recorded in the same log so
// their place between RTS switches and writes shows.
class TestTransmitPump : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void frameLineDiscipline_data();
    void frameLineDiscipline();
    void pollFrameArmsTimerOncePerFrame();
    void maintenanceFrameEndsQuietly();
    void resetFrameLeavesAfterLastByte();
    void newFrameReplacesRestOfOld();
    void failedWriteStopsFrame();
    void receiveDispatchFollowsMode();

private:
    AppState* state = nullptr;
    FakeSerialPort* port = nullptr;
    TransmitPump* pump = nullptr;
    QList<int> pauses;
};

void TestTransmitPump::init()
{
    state = new AppState;
    port = new FakeSerialPort;
    port->open = true;
    pump = new TransmitPump(*state, *port);
    pauses.clear();
    pump->setPause([this](int us) {
        pauses << us;
        port->log << QStringLiteral("pause %1").arg(us);
    });
}

void TestTransmitPump::cleanup()
{
    delete pump;
    delete port;
    delete state;
}

void TestTransmitPump::frameLineDiscipline_data()
{
    QTest::addColumn<bool>("turnaroundDelay");
    QTest::newRow("with turnaround pauses") << true;
    QTest::newRow("without pauses") << false;
}

void TestTransmitPump::frameLineDiscipline()
{
    QFETCH(bool, turnaroundDelay);
    state->turnaroundDelay = turnaroundDelay;
    const QByteArray frame = BusFrame::build("05", BusFrame::pollEnquiry);

    pump->send(frame);
    port->completeFrame();

    QStringList expected;
    expected << "rts off";
    if (turnaroundDelay)
        expected << QStringLiteral("pause %1").arg(TransmitPump::pauseBeforeFirstByteUs);
    for (char byte : frame)
        expected << "write " + QString::fromLatin1(QByteArray(1, byte).toHex());
    if (turnaroundDelay)
        expected << QStringLiteral("pause %1").arg(TransmitPump::pauseAfterLastByteUs);
    expected << "rts on";
    QCOMPARE(port->log, expected);
    QCOMPARE(port->written, frame);
    QVERIFY(state->txQueue.isEmpty());
    QCOMPARE(state->txChar, QByteArray("\x03"));
}

void TestTransmitPump::pollFrameArmsTimerOncePerFrame()
{
    RecordingBeeper beeper;
    PollScheduler scheduler(*state, *pump, beeper);
    QSignalSpy frameSent(pump, &TransmitPump::pollFrameSent);

    scheduler.onPollTick();
    QVERIFY(!scheduler.pollTimer().isActive());
    QCOMPARE(port->written, QByteArray::fromHex("01"));
    for (int i = 0; i < 3; ++i) {
        port->completeSend();
        QCOMPARE(frameSent.count(), 0); // not before the last byte
        QVERIFY(!scheduler.pollTimer().isActive());
    }
    port->completeSend(); // the fourth and last byte of the unaddressed enquiry
    QCOMPARE(frameSent.count(), 1);
    QVERIFY(scheduler.pollTimer().isActive());
    QCOMPARE(scheduler.pollTimer().interval(), PollScheduler::pollIntervalMs);
    QCOMPARE(state->pollAddressText, QByteArray("01"));
    QCOMPARE(state->pollCounter, qint16(1));
}

void TestTransmitPump::maintenanceFrameEndsQuietly()
{
    state->maintenanceMode = true;
    QSignalSpy frameSent(pump, &TransmitPump::pollFrameSent);
    QSignalSpy exitDue(pump, &TransmitPump::exitAfterSendReached);

    pump->send(BusFrame::build("12", "/U"));
    port->completeFrame();

    QCOMPARE(port->written, BusFrame::build("12", "/U"));
    QCOMPARE(port->log.last(), QStringLiteral("rts on"));
    QCOMPARE(frameSent.count(), 0);
    QCOMPARE(exitDue.count(), 0);
}

void TestTransmitPump::resetFrameLeavesAfterLastByte()
{
    state->maintenanceMode = true;
    state->exitAfterSend = true;
    QSignalSpy exitDue(pump, &TransmitPump::exitAfterSendReached);
    const QByteArray frame = BusFrame::build("07", "/R");

    pump->send(frame);
    for (int i = 0; i < frame.size() - 1; ++i) {
        port->completeSend();
        QCOMPARE(exitDue.count(), 0);
    }
    port->completeSend();
    QCOMPARE(exitDue.count(), 1);
    QVERIFY(port->rts);
}

void TestTransmitPump::newFrameReplacesRestOfOld()
{
    state->maintenanceMode = true;
    pump->send(BusFrame::build("07", "/U"));
    port->completeSend();
    port->completeSend(); // SOH, "0" and "7" are out
    pump->send(BusFrame::build("07", "/D"));
    port->completeFrame();

    QCOMPARE(port->written, QByteArray("\x01" "07") + BusFrame::build("07", "/D"));
    QCOMPARE(port->log.count(QStringLiteral("rts on")), 1);
}

void TestTransmitPump::failedWriteStopsFrame()
{
    QSignalSpy frameSent(pump, &TransmitPump::pollFrameSent);
    pump->send(BusFrame::build("05", BusFrame::pollEnquiry));
    port->completeSend();
    port->open = false; // the port went away mid-frame
    port->completeSend();

    QCOMPARE(port->written, QByteArray("\x01" "0"));
    QCOMPARE(state->txQueue, QByteArray("\x02\x05\x03"));
    QVERIFY(!port->rts);
    QCOMPARE(frameSent.count(), 0);
}

void TestTransmitPump::receiveDispatchFollowsMode()
{
    QByteArray toReplyParser, toTerminalParser;
    pump->setReplyReceiver([&] { toReplyParser += port->input(); });
    pump->setTerminalReceiver([&] { toTerminalParser += port->input(); });

    port->receive("ab");
    state->maintenanceMode = true;
    port->receive("cd");
    port->raise(SerialPort::Send); // a send event never reaches a parser
    port->raise(7);                // other events are ignored

    QCOMPARE(toReplyParser, QByteArray("ab"));
    QCOMPARE(toTerminalParser, QByteArray("cd"));
}

QTEST_GUILESS_MAIN(TestTransmitPump)
#include "tst_transmitpump.moc"
