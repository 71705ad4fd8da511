#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ModeResets.h"
#include "link/UnitTable.h"

#include <QTest>

class TestBusFrame : public QObject {
    Q_OBJECT
private slots:
    void addressTextCoversEveryUnit();
    void frames_data();
    void frames();
    void enterMaintenanceTouchesOnlyModeFields();
    void leaving_data();
    void leaving();
    void leavingWithUnknownUnitStillResets();
};

void TestBusFrame::addressTextCoversEveryUnit()
{
    for (int n = 0; n < UnitTable::Size; ++n) {
        const QByteArray text = addressText(n);
        QCOMPARE(text.size(), 2);
        QCOMPARE(text.toInt(), n);
    }
    QCOMPARE(addressText(0), QByteArray("00"));
    QCOMPARE(addressText(7), QByteArray("07"));
    QCOMPARE(addressText(10), QByteArray("10"));
    QCOMPARE(addressText(63), QByteArray("63"));
}

void TestBusFrame::frames_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("poll 05") << addressText(5) << BusFrame::pollEnquiry
                             << QByteArray::fromHex("013035020503");
    QTest::newRow("first poll, no address") << QByteArray() << BusFrame::pollEnquiry
                                            << QByteArray::fromHex("01020503");
    QTest::newRow("key /U to 12") << addressText(12) << QByteArray("/U")
                                  << QByteArray("\x01" "12" "\x02" "/U" "\x03");
    QTest::newRow("programming 07") << addressText(7) << BusFrame::programmingKey
                                    << QByteArray("\x01" "07" "\x02" "]PROGRAMM" "\x03");
    QTest::newRow("read clock 63") << addressText(63) << BusFrame::readTimeCommand
                                   << QByteArray("\x01" "63" "\x02" "<READTIME" "\x03");
    QTest::newRow("set clock 00") << addressText(0)
                                  << BusFrame::setTimeCommand + QByteArray("090324140500")
                                  << QByteArray("\x01" "00" "\x02" "<SETTIME090324140500" "\x03");
}

void TestBusFrame::frames()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    QCOMPARE(BusFrame::build(address, payload), frame);
}

namespace {

// A state in the middle of work: a half-parsed reply, a running poll cycle, an alarm.
AppState busyState()
{
    AppState state;
    state.replyState = 2;
    state.replyAddressText = "05";
    state.payloadBuffer = "abc";
    state.txQueue = "\x02\x05\x03";
    state.pollCounter = 17;
    state.pollAddressText = "17";
    state.alarmSounding = true;
    state.beepCounter = 2;
    state.terminalState = 3;
    state.cursorRow = 4;
    state.cursorColumn = 9;
    state.exitAfterSend = true;
    state.remoteAddressText = "05";
    state.clockUnitText = "05";
    return state;
}

void fillBuffers(UnitTable& units)
{
    for (int n = 0; n < UnitTable::Size; ++n)
        units[n].rxBuffer = "text of " + addressText(n);
}

} // namespace

void TestBusFrame::enterMaintenanceTouchesOnlyModeFields()
{
    AppState state = busyState();
    enterMaintenance(state);

    QVERIFY(state.maintenanceMode);
    QVERIFY(!state.exitAfterSend);
    QCOMPARE(state.terminalState, qint16(0));
    QCOMPARE(state.cursorRow, qint16(0));
    QCOMPARE(state.cursorColumn, qint16(0));
    // The reply parser and the frame being sent are left as they were.
    QCOMPARE(state.replyState, qint16(2));
    QCOMPARE(state.payloadBuffer, QByteArray("abc"));
    QCOMPARE(state.txQueue, QByteArray("\x02\x05\x03"));
    QCOMPARE(state.pollCounter, qint16(17));
}

void TestBusFrame::leaving_data()
{
    QTest::addColumn<bool>("clockSetup");
    QTest::addColumn<bool>("beepStaysOn");
    QTest::newRow("remote keyboard keeps the beep") << false << true;
    QTest::newRow("clock set-up silences the beep") << true << false;
}

void TestBusFrame::leaving()
{
    QFETCH(bool, clockSetup);
    QFETCH(bool, beepStaysOn);
    AppState state = busyState();
    state.maintenanceMode = true;
    UnitTable units;
    fillBuffers(units);
    units[5].alarm = 1;

    if (clockSetup)
        leaveClockSetupFields(state, units);
    else
        leaveRemoteKeyboardFields(state, units);

    QVERIFY(!state.maintenanceMode);
    QVERIFY(!state.exitAfterSend);
    QCOMPARE(state.replyState, qint16(0));
    QCOMPARE(state.terminalState, qint16(0));
    QCOMPARE(state.cursorRow, qint16(0));
    QCOMPARE(state.cursorColumn, qint16(0));
    QVERIFY(state.payloadBuffer.isEmpty());
    QVERIFY(state.replyAddressText.isEmpty());
    QVERIFY(state.pollAddressText.isEmpty());
    QCOMPARE(state.pollCounter, qint16(0));
    QCOMPARE(state.alarmSounding, beepStaysOn);
    QCOMPARE(state.beepCounter, qint16(beepStaysOn ? 2 : 0));
    // Every unit keeps its text, the mode's unit too (its line goes on after
    // the mode); the lamp's alarm stays.
    QCOMPARE(units[5].rxBuffer, QByteArray("text of 05"));
    QCOMPARE(units[4].rxBuffer, QByteArray("text of 04"));
    QCOMPARE(units[6].rxBuffer, QByteArray("text of 06"));
    QCOMPARE(units[5].alarm, qint16(1));
}

void TestBusFrame::leavingWithUnknownUnitStillResets()
{
    AppState state = busyState();
    state.remoteAddressText = "x9";
    UnitTable units;
    fillBuffers(units);
    leaveRemoteKeyboardFields(state, units);
    QCOMPARE(state.pollCounter, qint16(0));
    QVERIFY(!state.maintenanceMode);
    for (int n = 0; n < UnitTable::Size; ++n)
        QCOMPARE(units[n].rxBuffer, "text of " + addressText(n));
}

QTEST_GUILESS_MAIN(TestBusFrame)
#include "tst_busframe.moc"
