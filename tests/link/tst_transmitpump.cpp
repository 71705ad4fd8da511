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
    void maintenanceFrameEndsQuietly_data();
    void maintenanceFrameEndsQuietly();
    void resetFrameLeavesAfterLastByte();
    void newFrameWaitsForFrameGoingOut();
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
    expected << "write " + QString::fromLatin1(frame.toHex()); // all bytes in one write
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
    QCOMPARE(port->written, QByteArray::fromHex("01020503"));
    QCOMPARE(frameSent.count(), 0); // not before the frame has left the port
    QVERIFY(!scheduler.pollTimer().isActive());
    port->completeSend(); // the frame's one send event
    QCOMPARE(frameSent.count(), 1);
    QVERIFY(scheduler.pollTimer().isActive());
    QCOMPARE(scheduler.pollTimer().interval(), PollScheduler::pollIntervalMs);
    QCOMPARE(state->pollAddressText, QByteArray("01"));
    QCOMPARE(state->pollCounter, qint16(1));
}

void TestTransmitPump::maintenanceFrameEndsQuietly_data()
{
    QTest::addColumn<bool>("modeEndsFirst");
    QTest::addColumn<bool>("queued"); // asked for behind another frame still going out
    QTest::newRow("the mode still on") << false << false;
    // The window closed between the unit's answer and the frame's send event:
    // the poll cycle must not count that frame as an enquiry of its own.
    QTest::newRow("the mode ended before the send event") << true << false;
    // Read Clock right behind Set Clock, then the window closed: the second
    // frame is written after the mode has ended, and is still no enquiry.
    QTest::newRow("queued, the mode ended before it was written") << true << true;
}

void TestTransmitPump::maintenanceFrameEndsQuietly()
{
    QFETCH(bool, modeEndsFirst);
    QFETCH(bool, queued);
    state->maintenanceMode = true;
    QSignalSpy frameSent(pump, &TransmitPump::pollFrameSent);
    QSignalSpy visitFrames(pump, &TransmitPump::maintenanceFrameSent);

    const QByteArray first = BusFrame::build("12", "/U");
    const QByteArray second = BusFrame::build("12", "/D");
    pump->send(first);
    if (queued)
        pump->send(second);
    if (modeEndsFirst)
        state->maintenanceMode = false;
    port->completeFrame();

    QCOMPARE(port->written, queued ? first + second : first);
    QCOMPARE(port->log.last(), QStringLiteral("rts on"));
    QCOMPARE(frameSent.count(), 0);
    // Each frame's end is a maintenance frame's, though no visit was named.
    QCOMPARE(visitFrames.count(), queued ? 2 : 1);
    for (const QList<QVariant>& sent : visitFrames)
        QVERIFY(sent.at(0).toInt() != TransmitPump::noVisit);
}

void TestTransmitPump::resetFrameLeavesAfterLastByte()
{
    state->maintenanceMode = true;
    state->exitAfterSend = true;
    QSignalSpy exitDue(pump, &TransmitPump::maintenanceFrameSent);
    const QByteArray frame = BusFrame::build("07", "/R");

    pump->send(frame, 3);
    QCOMPARE(exitDue.count(), 0);
    QVERIFY(!port->rts);
    port->completeSend();
    // The visit that sent it learns it is out, with RTS on again.
    QCOMPARE(exitDue.count(), 1);
    QCOMPARE(exitDue.first().at(0).toInt(), 3);
    QVERIFY(port->rts);
}

void TestTransmitPump::newFrameWaitsForFrameGoingOut()
{
    state->maintenanceMode = true;
    state->turnaroundDelay = false; // the pauses' place is frameLineDiscipline's
    const QByteArray up = BusFrame::build("07", "/U");
    const QByteArray down = BusFrame::build("07", "/D");
    const QByteArray select = BusFrame::build("07", "/S");
    pump->send(up);
    pump->send(down); // asked for while the first is on the wire
    pump->send(select);
    QCOMPARE(port->written, up);
    QCOMPARE(port->log, (QStringList{"rts off", "write " + QString::fromLatin1(up.toHex())}));

    port->completeSend();
    port->completeSend();
    port->completeSend();

    QCOMPARE(port->written, up + down + select);
    const QStringList expected{"rts off", "write " + QString::fromLatin1(up.toHex()), "rts on",
                               "rts off", "write " + QString::fromLatin1(down.toHex()), "rts on",
                               "rts off", "write " + QString::fromLatin1(select.toHex()), "rts on"};
    QCOMPARE(port->log, expected);
}

void TestTransmitPump::failedWriteStopsFrame()
{
    QSignalSpy frameSent(pump, &TransmitPump::pollFrameSent);
    const QByteArray frame = BusFrame::build("05", BusFrame::pollEnquiry);
    port->open = false; // the port went away
    pump->send(frame);
    port->completeSend();

    QVERIFY(port->written.isEmpty());
    QCOMPARE(state->txQueue, frame);
    QVERIFY(!port->rts);
    QCOMPARE(frameSent.count(), 0);
    QVERIFY(!pump->frameInProgress());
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
