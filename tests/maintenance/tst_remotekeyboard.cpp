/*
 * Drives RemoteKeyboard through its handlers on a MaintenanceFixture that has a recording port,
 * prompter, screen and beeper. The tests check what entering resets, the frame each key writes and
 * which address it carries, and the questions asked before Programming, Reset and closing. They
 * also check what leaving the mode does to polling, the parser state and the alarm. Answers are
 * queued on the prompter before the call that asks, and completeFrame or completeSend lets a
 * written frame finish going out, which is when a Reset ends the mode.
 */
#include "support/MaintenanceFixture.h"

#include "link/BusFrame.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Start byte, two-digit address, separator, payload and end byte: the layout the port is expected
// to receive.
QByteArray frame(const char* address, const char* payload)
{
    return QByteArray("\x01") + address + "\x02" + payload + "\x03";
}

// How often the keyboard told its window `state`.
int told(const QSignalSpy& visits, MaintenanceSession::State state)
{
    // Argument 1 of each recorded visitChanged is the state told; each match adds 1 to the count.
    int count = 0;
    for (const QList<QVariant>& said : visits)
        count += said.at(1).value<MaintenanceSession::State>() == state;
    return count;
}

} // namespace

// The remote keyboard driven through its handlers, over a recording port.
class TestRemoteKeyboard : public QObject {
    Q_OBJECT
private slots:
    void entryOffersListOfRange_data();
    void entryOffersListOfRange();
    void keyFrames_data();
    void keyFrames();
    void selectionTakesEffectAtNextKey();
    void questions_data();
    void questions();
    void closing_data();
    void closing();
    void resetLeavesAfterLastByte();
    void leavingRestartsPollCycle();
};

void TestRemoteKeyboard::entryOffersListOfRange_data()
{
    QTest::addColumn<bool>("range64");
    QTest::addColumn<int>("entries");
    // With range64 on, the list has 64 entries, 00 to 63; with it off, 32 entries, 00 to 31.
    QTest::newRow("00 to 63") << true << 64;
    QTest::newRow("00 to 31") << false << 32;
}

void TestRemoteKeyboard::entryOffersListOfRange()
{
    QFETCH(bool, range64);
    QFETCH(int, entries);
    MaintenanceFixture bus;
    QSignalSpy shown(&bus.keyboard, &RemoteKeyboard::visitOpened);
    bus.state.range64 = range64;
    // State is moved away from its entry values, and the last address is chosen with Programming
    // pressed, so the second entry can be seen to reset each of them.
    bus.state.exitAfterSend = true;
    bus.state.terminalState = TerminalParser::Printing;
    bus.state.cursorRow = 4;
    bus.keyboard.enterRemoteKeyboard();
    bus.keyboard.selectRemoteAddress(entries - 1);
    bus.keyboard.pressKey(RemoteKeyboard::Programming);
    bus.port.completeFrame();

    // Entering again goes back to address 00 with the keys locked.
    bus.keyboard.enterRemoteKeyboard();
    QCOMPARE(bus.keyboard.wideAddressList(), range64);
    QCOMPARE(bus.keyboard.addressCount(), entries);
    QCOMPARE(bus.keyboard.selectedAddressIndex(), 0);
    QCOMPARE(bus.state.remoteAddressText, QByteArray("00"));
    QVERIFY(!bus.keyboard.programmingKeysEnabled());
    QVERIFY(bus.state.maintenanceMode);
    QVERIFY(!bus.state.exitAfterSend);
    QCOMPARE(int(bus.state.terminalState), int(TerminalParser::Idle));
    QCOMPARE(int(bus.state.cursorRow), 0);
    // visitOpened comes once for each of the two entries.
    QCOMPARE(shown.size(), 2);

    // An entry the list does not have is no selection.
    bus.keyboard.selectRemoteAddress(entries);
    // With 32 entries, index 32 is one past the last, 31, and the address text stays 00.
    QCOMPARE(bus.state.remoteAddressText, QByteArray("00"));
}

void TestRemoteKeyboard::keyFrames_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QByteArray>("expected");
    // Each key has its own payload; the unit index becomes two address digits, so 7 gives 07.
    QTest::newRow("Programming to 00") << int(RemoteKeyboard::Programming) << 0
                                       << frame("00", "]PROGRAMM");
    QTest::newRow("Up to 07") << int(RemoteKeyboard::Up) << 7 << frame("07", "/U");
    QTest::newRow("Down to 63") << int(RemoteKeyboard::Down) << 63 << frame("63", "/D");
    QTest::newRow("Enter to 12") << int(RemoteKeyboard::Enter) << 12 << frame("12", "/S");
    QTest::newRow("Reset to 05") << int(RemoteKeyboard::Reset) << 5 << frame("05", "/R");
    QTest::newRow("Erase character to 31") << int(RemoteKeyboard::EraseCharacter) << 31
                                           << frame("31", "/B");
    QTest::newRow("Save String input to 10") << int(RemoteKeyboard::SaveStringInput) << 10
                                             << frame("10", "/X");
}

void TestRemoteKeyboard::keyFrames()
{
    QFETCH(int, key);
    QFETCH(int, unit);
    QFETCH(QByteArray, expected);
    MaintenanceFixture bus;
    bus.keyboard.enterRemoteKeyboard();
    bus.keyboard.selectRemoteAddress(unit);

    bus.keyboard.pressKey(key);
    QCOMPARE(bus.port.written, expected); // the whole frame goes at once, in one write
    bus.port.completeFrame();

    QCOMPARE(bus.port.written, expected);
    // keyFrames() holds, at the key's index, the frame that key sends; after the press it is the
    // frame just written.
    QCOMPARE(bus.keyboard.keyFrames().at(key), expected);
}

void TestRemoteKeyboard::selectionTakesEffectAtNextKey()
{
    MaintenanceFixture bus;
    bus.keyboard.enterRemoteKeyboard();
    // Up goes to 03; choosing 04 afterwards does not rebuild the table, which still holds 03 for
    // Down until the next press.
    bus.keyboard.selectRemoteAddress(3);
    bus.keyboard.pressKey(RemoteKeyboard::Up);
    bus.port.completeFrame();
    bus.keyboard.selectRemoteAddress(4);
    QCOMPARE(bus.keyboard.keyFrames().at(RemoteKeyboard::Down), frame("03", "/D"));

    bus.keyboard.pressKey(RemoteKeyboard::Down);
    bus.port.completeFrame();

    // The Down press takes the new selection, so its frame goes to 04.
    QCOMPARE(bus.port.written, frame("03", "/U") + frame("04", "/D"));
}

void TestRemoteKeyboard::questions_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keysEnabledBefore");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("questionIcon");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("keysEnabledAfter");
    QTest::addColumn<bool>("exitAfterSend");

    const QString programming = QStringLiteral("Remote Programmable");
    const QString programmingText =
        QStringLiteral("Do you want to select Address 07 for Programming right?");
    const QString reset = QStringLiteral("Reset Button");
    const QString resetText = QStringLiteral("Do you want to exit Programming mode?");
    // Programming is asked without the question icon and Reset with it; only Yes writes the frame,
    // and only Reset's Yes sets exitAfterSend.
    const int prg = RemoteKeyboard::Programming;
    // The whole frame is written, in one write, when the answer comes.
    QTest::newRow("Programming, Yes") << prg << false << true << programming << programmingText
                                      << false << BusFrame::build("07", "]PROGRAMM") << true
                                      << false;
    QTest::newRow("Programming, No") << prg << false << false << programming << programmingText
                                     << false << QByteArray() << false << false;
    // Keys unlocked by an earlier Programming press stay unlocked when the question is answered
    // No.
    QTest::newRow("Programming again, No keeps the keys")
        << prg << true << false << programming << programmingText << false << QByteArray()
        << true << false;
    // Reset answered Yes writes /R to 07 and sets exitAfterSend, so the mode ends once the frame
    // has gone.
    QTest::newRow("Reset, Yes") << int(RemoteKeyboard::Reset) << true << true << reset
                                << resetText << true << BusFrame::build("07", "/R") << true
                                << true;
    QTest::newRow("Reset, No") << int(RemoteKeyboard::Reset) << true << false << reset
                               << resetText << true << QByteArray() << true << false;
}

void TestRemoteKeyboard::questions()
{
    QFETCH(int, key);
    QFETCH(bool, keysEnabledBefore);
    QFETCH(bool, answer);
    MaintenanceFixture bus;
    bus.keyboard.enterRemoteKeyboard();
    bus.keyboard.selectRemoteAddress(7);
    // Unlocks the keys with a first Programming press, then clears the port's bytes and the
    // recorded prompts so only this key's are checked.
    if (keysEnabledBefore) {
        bus.keyboard.pressKey(RemoteKeyboard::Programming);
        bus.port.completeFrame();
        bus.takeWritten();
        bus.prompter.prompts.clear();
    }
    // The answer is queued before the press that asks for it.
    bus.prompter.answers << answer;

    bus.keyboard.pressKey(key);

    QCOMPARE(bus.prompter.prompts.size(), 1);
    const RecordingPrompter::Prompt& asked = bus.prompter.prompts.first();
    QVERIFY(asked.question);
    QTEST(asked.title, "title");
    QTEST(asked.text, "text");
    // questionIcon true means the Question icon was used; the Programming prompt uses another
    // icon.
    QTEST(asked.icon == Prompter::Icon::Question, "questionIcon");
    // An empty expected frame means a No answer writes nothing.
    QTEST(bus.port.written, "sent");
    QTEST(bus.keyboard.programmingKeysEnabled(), "keysEnabledAfter");
    QTEST(bus.state.exitAfterSend, "exitAfterSend");
    QVERIFY(bus.state.maintenanceMode);
}

void TestRemoteKeyboard::closing_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes leaves") << true;
    QTest::newRow("No stays") << false;
}

void TestRemoteKeyboard::closing()
{
    QFETCH(bool, answer);
    MaintenanceFixture bus;
    bus.keyboard.enterRemoteKeyboard();
    bus.scheduler.onPollTick(); // polling stops while the mode holds
    QSignalSpy visits(&bus.keyboard, &RemoteKeyboard::visitChanged);
    bus.prompter.answers << answer;

    bus.keyboard.closeRemoteKeyboard();
    // A Yes tells the window Closed once; a No tells it nothing.
    QCOMPARE(told(visits, MaintenanceSession::State::Closed), answer ? 1 : 0);

    const RecordingPrompter::Prompt& asked = bus.prompter.prompts.last();
    // The closing prompt has a fixed title and text, with the Question icon.
    QCOMPARE(asked.title, QStringLiteral("Zelmora"));
    QCOMPARE(asked.text, QStringLiteral("Do you want to exit Programming Mode?"));
    QCOMPARE(asked.icon, Prompter::Icon::Question);
    QVERIFY(bus.port.written.isEmpty()); // closing sends nothing to the unit
    // Yes ends the mode and restarts the poll timer; No keeps both as they were.
    QCOMPARE(bus.state.maintenanceMode, !answer);
    QCOMPARE(bus.scheduler.pollTimer().isActive(), answer);
    QCOMPARE(told(visits, MaintenanceSession::State::Hidden), answer ? 1 : 0);
}

void TestRemoteKeyboard::resetLeavesAfterLastByte()
{
    MaintenanceFixture bus;
    bus.keyboard.enterRemoteKeyboard();
    bus.keyboard.pressKey(RemoteKeyboard::Programming);
    bus.port.completeFrame();
    // A cell with text and its flag set, so the test sees what leaving clears and what it keeps.
    bus.screen.putCell(1, 0, 'A', true);
    QSignalSpy visits(&bus.keyboard, &RemoteKeyboard::visitChanged);
    QSignalSpy mainShown(&bus.keyboard, &RemoteKeyboard::mainWindowRequested);

    bus.keyboard.pressKey(RemoteKeyboard::Reset);
    // The frame is written; the mode ends only when it has left the port.
    QVERIFY(bus.state.maintenanceMode);
    QCOMPARE(told(visits, MaintenanceSession::State::Hidden), 0);
    // Until the frame's send event, the screen keeps its text.
    QCOMPARE(bus.screen.shown(), QStringLiteral("1,0=A*"));
    bus.port.completeSend(); // the frame's one send event

    // Both frames go to 00, the address that entering selects.
    QCOMPARE(bus.port.written, frame("00", "]PROGRAMM") + frame("00", "/R"));
    // After the send event the mode and exitAfterSend are off, Hidden is told once, the main
    // window is asked for once and the keys are locked again.
    QVERIFY(!bus.state.maintenanceMode);
    QVERIFY(!bus.state.exitAfterSend);
    QCOMPARE(told(visits, MaintenanceSession::State::Hidden), 1);
    QCOMPARE(mainShown.size(), 1);
    QVERIFY(!bus.keyboard.programmingKeysEnabled());
    QCOMPARE(bus.screen.shown(), QStringLiteral("1,0=*")); // texts gone, background kept
    // Polling resumes at PollScheduler's normal interval.
    QVERIFY(bus.scheduler.pollTimer().isActive());
    QCOMPARE(bus.scheduler.pollTimer().interval(), PollScheduler::pollIntervalMs);
}

void TestRemoteKeyboard::leavingRestartsPollCycle()
{
    MaintenanceFixture bus;
    // A poll cycle caught mid-reply: counter and address at 17, the reply parser in state 2 with
    // half a payload, and an alarm sounding.
    bus.state.pollCounter = 17;
    bus.state.pollAddressText = "17";
    bus.state.replyState = 2;
    bus.state.payloadBuffer = "half";
    bus.state.alarmSounding = true;
    bus.units[7].rxBuffer = "partial line";
    bus.units[8].rxBuffer = "other unit";
    bus.keyboard.enterRemoteKeyboard();
    bus.keyboard.selectRemoteAddress(7);
    bus.keyboard.pressKey(RemoteKeyboard::Reset);
    bus.port.completeFrame();
    bus.takeWritten();

    // The unit goes on with its line after the mode: its beginning is kept.
    QCOMPARE(bus.units[7].rxBuffer, QByteArray("partial line"));
    QCOMPARE(bus.units[8].rxBuffer, QByteArray("other unit"));
    // Leaving resets the reply parser and empties its payload, while each unit's own buffer is
    // kept.
    QCOMPARE(int(bus.state.replyState), 0);
    QVERIFY(bus.state.payloadBuffer.isEmpty());

    // The first enquiry after leaving carries no address, as at start-up.
    bus.scheduler.onPollTick();
    bus.port.completeFrame();
    // takeWritten returns this frame alone, as the Reset frame was taken above; its four bytes
    // carry no address digits, although the counter was 17.
    QCOMPARE(bus.takeWritten(), QByteArray("\x01\x02\x05\x03"));

    // Unlike the clock set-up, leaving the remote keyboard keeps a standing alarm beep.
    QVERIFY(bus.state.alarmSounding);
    // With the alarm kept, three watchdog ticks sound one beep, where the clock set-up's six ticks
    // gave none.
    for (int tick = 0; tick < 3; ++tick)
        bus.scheduler.onWatchdogTick();
    QCOMPARE(bus.beeper.beeps, 1);
}

QTEST_GUILESS_MAIN(TestRemoteKeyboard)
#include "tst_remotekeyboard.moc"
