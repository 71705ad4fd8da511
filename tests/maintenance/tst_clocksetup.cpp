/*
 * Drives ClockSetup through its handlers on a MaintenanceFixture whose clock each test sets, then
 * checks the lists, texts and frames that result. Loading puts the fixture clock's date and time
 * into six text fields and picks one of four day lists by month and year. Set Clock and Read Clock
 * write frames to the fixture's recording port, and completeFrame lets each frame finish going
 * out. A clock reply reaches the lists through the port's receive path rather than a direct call,
 * and leaving the set-up restarts polling with the alarm silenced.
 */
#include "support/MaintenanceFixture.h"

#include "maintenance/ClockReply.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Field order matches the Set Clock payload: day, month, year, hour, minute, second, so 9 March
// 2024 14:05:00 joins to 090324140500.
QByteArrayList textsOf(const ClockTexts& texts)
{
    return {texts.dayText,  texts.monthText,  texts.yearText,
            texts.hourText, texts.minuteText, texts.secondText};
}

// Start byte, two-digit address, separator, payload and end byte; frame("07", "<READTIME") is 1 +
// 2 + 1 + 9 + 1 = 14 bytes.
QByteArray frame(const char* address, const QByteArray& payload)
{
    return QByteArray("\x01") + address + "\x02" + payload + "\x03";
}

} // namespace

// The clock set-up driven through its handlers, with a clock the test sets.
class TestClockSetup : public QObject {
    Q_OBJECT
private slots:
    void loadFromPcClock_data();
    void loadFromPcClock();
    void dayListLengths();
    void clockFrames_data();
    void clockFrames();
    void monthChoiceKeepsDayList();
    void clockReply_data();
    void clockReply();
    void hexTextOfEveryByte();
    void leavingSilencesBeep();
};

void TestClockSetup::loadFromPcClock_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("dayList");
    QTest::addColumn<int>("days");
    QTest::addColumn<QByteArrayList>("texts");

    // The rows give the day lists: ComboDate2 holds 31 days, ComboDate1 30, ComboDate0 29 and
    // ComboDate3 28. The year text is the year's last two digits, so 2100 shows as 00.
    QTest::newRow("31 January") << QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0))
                                << int(ClockSetup::ComboDate2) << 31
                                << QByteArrayList{"31", "01", "24", "10", "00", "00"};
    QTest::newRow("9 March") << QDateTime(QDate(2024, 3, 9), QTime(14, 5, 0))
                             << int(ClockSetup::ComboDate2) << 31
                             << QByteArrayList{"09", "03", "24", "14", "05", "00"};
    QTest::newRow("29 February 2024") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1))
                                      << int(ClockSetup::ComboDate0) << 29
                                      << QByteArrayList{"29", "02", "24", "00", "00", "01"};
    QTest::newRow("February 2023") << QDateTime(QDate(2023, 2, 28), QTime(23, 59, 59))
                                   << int(ClockSetup::ComboDate3) << 28
                                   << QByteArrayList{"28", "02", "23", "23", "59", "59"};
    QTest::newRow("February 2100 has 29 days") << QDateTime(QDate(2100, 2, 1), QTime(12, 30, 0))
                                               << int(ClockSetup::ComboDate0) << 29
                                               << QByteArrayList{"01", "02", "00", "12", "30", "00"};
    QTest::newRow("30 April") << QDateTime(QDate(2025, 4, 30), QTime(7, 8, 9))
                              << int(ClockSetup::ComboDate1) << 30
                              << QByteArrayList{"30", "04", "25", "07", "08", "09"};
}

void TestClockSetup::loadFromPcClock()
{
    QFETCH(QDateTime, now);
    QFETCH(int, dayList);
    MaintenanceFixture bus;
    bus.clock.current = now;
    // Set away from 00 so the test sees loading put the unit text back to 00.
    bus.state.clockUnitText = "12";

    bus.clockSetup.loadClockSetup();

    QCOMPARE(bus.clockSetup.visibleDayList(), dayList);
    QTEST(ClockSetup::entryCount(ClockSetup::List(dayList)), "days");
    // The day index is zero-based: 31 January selects entry 30.
    QCOMPARE(bus.clockSetup.selectedIndex(ClockSetup::List(dayList)), now.date().day() - 1);
    QTEST(textsOf(bus.clockSetup.clockTexts()), "texts");
    QCOMPARE(bus.state.clockUnitText, QByteArray("00"));
    QVERIFY(bus.state.maintenanceMode);
}

void TestClockSetup::dayListLengths()
{
    // Every month against the calendar, February by divisibility by 4 alone.
    for (int month = 1; month <= 12; ++month) {
        if (month == 2)
            continue;
        const int list = ClockSetup::dayListFor(month, 2023);
        QCOMPARE(ClockSetup::entryCount(ClockSetup::List(list)), QDate(2023, month, 1).daysInMonth());
    }
    // 1900 and 2100 get 29 days here, as only year % 4 decides, unlike the Gregorian calendar.
    for (int year : {0, 23, 24, 1900, 2000, 2023, 2024, 2100}) {
        const int list = ClockSetup::dayListFor(2, year);
        QCOMPARE(ClockSetup::entryCount(ClockSetup::List(list)), year % 4 == 0 ? 29 : 28);
    }
    // Month numbers outside 1 to 12 give no day list at all.
    QCOMPARE(ClockSetup::dayListFor(0, 2024), ClockSetup::noDayList);
    QCOMPARE(ClockSetup::dayListFor(13, 2024), ClockSetup::noDayList);
}

void TestClockSetup::clockFrames_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QByteArray>("expected");
    // Both Set rows carry the fixture clock's 9 March 2024 14:05:00 as 090324140500 after
    // <SETTIME, whatever the unit.
    QTest::newRow("Set Clock to 00") << true << 0 << frame("00", "<SETTIME090324140500");
    QTest::newRow("Set Clock to 63") << true << 63 << frame("63", "<SETTIME090324140500");
    QTest::newRow("Read Clock to 00") << false << 0 << frame("00", "<READTIME");
    QTest::newRow("Read Clock to 07") << false << 7 << frame("07", "<READTIME");
}

void TestClockSetup::clockFrames()
{
    QFETCH(bool, set);
    QFETCH(int, unit);
    QFETCH(QByteArray, expected);
    MaintenanceFixture bus;
    bus.state.range64 = false; // the unit list offers 00 to 63 all the same
    bus.clock.current = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 0));
    bus.clockSetup.openClockSetup();
    QVERIFY(bus.clockSetup.selectEntry(ClockSetup::ComboID0, unit));

    set ? bus.clockSetup.setClock() : bus.clockSetup.readClock();
    bus.port.completeFrame();

    QCOMPARE(bus.port.written, expected);
    // A Set Clock frame is 1 + 2 + 1 + 20 + 1 = 25 bytes, a Read Clock frame 14.
    QCOMPARE(bus.port.written.size(), set ? 25 : 14);
    if (set)
        QCOMPARE(bus.port.written.mid(4, bus.port.written.size() - 5).size(), 20);
    QVERIFY(!bus.scheduler.pollTimer().isActive()); // no polling while the mode holds
}

void TestClockSetup::monthChoiceKeepsDayList()
{
    // Choosing February after 31 January keeps the 31-day list; no date check is made.
    MaintenanceFixture bus;
    bus.clock.current = QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0));
    bus.clockSetup.openClockSetup();

    // Month index 1 is February, as the month list is zero-based.
    QVERIFY(bus.clockSetup.selectEntry(ClockSetup::ComboMonth, 1));
    bus.clockSetup.setClock();
    bus.port.completeFrame();

    QCOMPARE(bus.clockSetup.visibleDayList(), int(ClockSetup::ComboDate2));
    // The frame carries day 31 with month 02, because the day stays as chosen from the 31-day
    // list.
    QCOMPARE(bus.port.written, frame("00", "<SETTIME310224100000"));
}

void TestClockSetup::clockReply_data()
{
    // Each reply is six BCD bytes in day, month, year, hour, minute, second order. A field that is
    // not valid BCD, or not in its list, leaves the text loaded from the fixture clock.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArrayList>("texts");
    QTest::addColumn<int>("dayList");
    QTest::addColumn<int>("monthIndex");
    QTest::addColumn<int>("dayIndex"); // selected entry of the visible day list

    // Each reply lands on lists loaded on 9 March 2024, 14:05:00.
    QTest::newRow("31/12/23 23:59:58") << QByteArray::fromHex("311223235958")
                                       << QByteArrayList{"31", "12", "23", "23", "59", "58"}
                                       << int(ClockSetup::ComboDate2) << 11 << 30;
    QTest::newRow("29 February of 24") << QByteArray::fromHex("290224100000")
                                       << QByteArrayList{"29", "02", "24", "10", "00", "00"}
                                       << int(ClockSetup::ComboDate0) << 1 << 28;
    // The 28-day list of February 2023 has no 29th, so the day text stays 09 and no day entry is
    // selected (-1), while month and year still change.
    QTest::newRow("29 February of 23: day stays")
        << QByteArray::fromHex("290223100000")
        << QByteArrayList{"09", "02", "23", "10", "00", "00"} << int(ClockSetup::ComboDate3) << 1 << -1;
    // 0x3A is not BCD, so the minute keeps the loaded 05 while the other five fields change.
    QTest::newRow("minute not BCD stays") << QByteArray::fromHex("311223233A58")
                                          << QByteArrayList{"31", "12", "23", "23", "05", "58"}
                                          << int(ClockSetup::ComboDate2) << 11 << 30;
    // Hour 24 is read, but the hour list ends at 23, so the hour stays 14.
    QTest::newRow("hour 24 is not in the list") << QByteArray::fromHex("150324245959")
                                                << QByteArrayList{"15", "03", "24", "14", "59", "59"}
                                                << int(ClockSetup::ComboDate2) << 2 << 14;
    // 0xA5 is not BCD: the year stays 24, and the day stays 09, selected at index 8 of the March
    // list.
    QTest::newRow("year not BCD: year and day stay")
        << QByteArray::fromHex("1503A5120000")
        << QByteArrayList{"09", "03", "24", "12", "00", "00"} << int(ClockSetup::ComboDate2) << 2 << 8;
    // Month 00 selects no month (-1) and leaves no day list shown, so the day index is not checked
    // below.
    QTest::newRow("month 00: no selection, no day list")
        << QByteArray::fromHex("150024120000")
        << QByteArrayList{"09", "00", "24", "12", "00", "00"} << int(ClockSetup::noDayList) << -1 << -1;
}

void TestClockSetup::clockReply()
{
    QFETCH(QByteArray, reply);
    MaintenanceFixture bus;
    bus.clock.current = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 0));
    bus.clockSetup.openClockSetup();
    QSignalSpy visits(&bus.clockSetup, &ClockSetup::visitChanged);

    // Through the parser, as the unit answers "<READTIME".
    bus.port.receive(QByteArray("\x1b[TD") + reply);

    // The lists change; the window is neither made again nor raised.
    QCOMPARE(visits.size(), 0);
    QTEST(textsOf(bus.clockSetup.clockTexts()), "texts");
    QTEST(bus.clockSetup.visibleDayList(), "dayList");
    QTEST(bus.clockSetup.selectedIndex(ClockSetup::ComboMonth), "monthIndex");
    const int dayList = bus.clockSetup.visibleDayList();
    // With no day list there is no day entry to read.
    if (dayList != ClockSetup::noDayList)
        QTEST(bus.clockSetup.selectedIndex(ClockSetup::List(dayList)), "dayIndex");

    // "Set Clock" now sends what was read.
    bus.clockSetup.setClock();
    bus.port.completeFrame();
    // Offset 12 skips 1 start byte, 2 address digits, 1 separator and the 8 characters of
    // <SETTIME, leaving the 12 digits.
    QCOMPARE(bus.port.written.mid(12, 12), textsOf(bus.clockSetup.clockTexts()).join());
}

void TestClockSetup::hexTextOfEveryByte()
{
    for (int byte = 0; byte < 256; ++byte) {
        // Upper case and two digits: byte 10 gives 0A and 255 gives FF.
        const QByteArray expected = QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        QCOMPARE(byteToHexText(static_cast<unsigned char>(byte)), expected);
        int value = -1;
        // A byte is BCD when both nibbles are 0 to 9: 0x59 is, and 0x3A is not.
        const bool bcd = byte / 16 <= 9 && byte % 16 <= 9;
        QCOMPARE(clockFieldValue(static_cast<unsigned char>(byte), &value), bcd);
        // For a BCD byte the value is its hex text read as decimal: 0x59 gives 59.
        if (bcd)
            QCOMPARE(value, expected.toInt());
    }
}

void TestClockSetup::leavingSilencesBeep()
{
    MaintenanceFixture bus;
    // Alarm, beep count, half-received unit lines and a poll address are set before leaving, to
    // see which of them leaving clears.
    bus.state.alarmSounding = true;
    bus.state.beepCounter = 2;
    bus.units[5].rxBuffer = "partial line";
    bus.units[6].rxBuffer = "other unit";
    bus.state.pollAddressText = "17";
    bus.clockSetup.openClockSetup();
    bus.clockSetup.selectEntry(ClockSetup::ComboID0, 5);
    QSignalSpy mainShown(&bus.clockSetup, &ClockSetup::mainWindowRequested);

    bus.clockSetup.leaveClockSetup();

    QVERIFY(!bus.state.maintenanceMode);
    // Leaving asks once for the main window and restarts the poll timer.
    QCOMPARE(mainShown.size(), 1);
    QVERIFY(bus.scheduler.pollTimer().isActive());
    // The unit goes on with its line after the mode: its beginning is kept.
    QCOMPARE(bus.units[5].rxBuffer, QByteArray("partial line"));
    QCOMPARE(bus.units[6].rxBuffer, QByteArray("other unit"));
    // Six watchdog ticks bring no beep, because leaving has silenced the standing alarm.
    for (int tick = 0; tick < 6; ++tick)
        bus.scheduler.onWatchdogTick();
    QCOMPARE(bus.beeper.beeps, 0);
    // The poll cycle starts over with the unaddressed enquiry.
    bus.scheduler.onPollTick();
    bus.port.completeFrame();
    // The four bytes hold no address digits, although pollAddressText was 17 before leaving.
    QCOMPARE(bus.port.written, QByteArray("\x01\x02\x05\x03"));
}

QTEST_GUILESS_MAIN(TestClockSetup)
#include "tst_clocksetup.moc"
