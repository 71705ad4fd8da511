/*
 * Drives ResponseParser with real AppState, UnitTable, TransmitPump and DailyLog objects, a fake
 * serial port and a fake clock. Each test builds the objects in the same order: it sets the
 * display, then gives the pump a reply receiver, then creates the log folders, and only after that
 * sends bytes. Bytes pushed into the port reach parser.receiveCharacter through that receiver, one
 * call per byte. The checks then read what the replies left behind: lamps and window lines
 * recorded by RecordingUnitDisplay, the unit's alarm and buffer, the beep state and the unit's
 * file in the day folder. Lost replies are made with abandonReply, an overlong payload or a bad
 * third byte, and setSlotUnit names the unit whose slot is open.
 */
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUnitDisplay.h"

#include "link/AppState.h"
#include "link/ControlChars.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/ResponseParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ControlChars;

namespace {

// A unit's reply frame; `payload` ends with the trailing byte.
QByteArray reply(const QByteArray& address, const QByteArray& payload)
{
    // The caller puts the trailing byte at the end of payload, so reply("05", "ok\rz") is SOH,
    // "05", STX, "ok\r", 'z', ETX, and the parser takes 'z' as the trailing byte rather than text.
    return SOH + address + STX + payload + ETX;
}

QByteArray nakReply(const QByteArray& address)
{
    // A NAK payload plus its trailing byte is a reply with nothing to report. The rows expect a
    // yellow lamp for it when nothing else happens.
    return reply(address, QByteArray(1, NAK) + 'x');
}

QByteArray esc(const char* rest)
{
    // In the rows, esc("[1a") raises the unit's alarm (blue lamp, alarm 1, sounding) and
    // esc("[0a") clears it. Other sequences such as "[2J" are removed without effect.
    return QByteArray(1, ESC) + rest;
}

} // namespace

// Replies byte by byte through the receive dispatch, and what they leave behind:
// lamps, alarm fields, log file, window lines and the unit's buffer.
class TestResponseParser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void replies_data();
    void replies();
    void overlongLineIsLoggedInPieces();
    void payloadWithoutEtxIsDroppedAndTheNextReplyTaken();
    void abandonedReplyLeavesTheBuffers();
    void lostReplyNeverGluesTwoLines_data();
    void lostReplyNeverGluesTwoLines();

private:
    // Its path becomes XDG_DATA_HOME for the whole run, and the directory lasts as long as the
    // test object does.
    QTemporaryDir m_dir;
};

void TestResponseParser::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // This is set in initTestCase, before any row builds a DailyLog, so the paths read from the
    // variable are already in the temporary directory.
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

void TestResponseParser::init()
{
    // Runs before every row, so the exact entry list compared in replies() holds only files
    // written by that row.
    QDir(DailyLog::logRoot()).removeRecursively();
}

void TestResponseParser::replies_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("alarmBefore");
    QTest::addColumn<bool>("soundingBefore");
    QTest::addColumn<QByteArray>("bufferBefore");
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lamps");
    // The unit's alarm value after the bytes. The row's unit column picks which UnitTable entry is
    // prepared and checked.
    QTest::addColumn<int>("alarm");
    QTest::addColumn<bool>("sounding");
    // Rows that raise an alarm expect 0 here, so presetting 2 shows whether the reply reset the
    // counter.
    QTest::addColumn<int>("beepCounter"); // 2 before every row
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<QByteArrayList>("shown");
    QTest::addColumn<QByteArray>("bufferAfter");

    const QStringList none;
    const QByteArrayList noLines;

    // With nothing buffered and nothing to report, only the yellow lamp is recorded and no log
    // file is made.
    QTest::newRow("NAK, empty buffer: yellow only")
        << 5 << 0 << false << QByteArray() << true << nakReply("05")
        << QStringList{"05 yellow"} << 0 << false << 2 << QByteArray() << noLines << QByteArray();
    // Mended: nothing to report never hides a standing alarm.
    QTest::newRow("NAK in alarm: the lamp stays blue, alarm stays")
        << 5 << 1 << true << QByteArray() << true << nakReply("05")
        << QStringList{"05 blue"} << 1 << true << 2 << QByteArray() << noLines << QByteArray();
    // The NAK still drains the complete line "abc\r\n" waiting in the buffer. A line going out
    // turns the lamp green, and the unfinished "de" stays for the next reply.
    QTest::newRow("NAK drains a waiting line")
        << 5 << 0 << false << QByteArray("abc\r\nde") << true << nakReply("05")
        << QStringList{"05 green"} << 0 << false << 2 << QByteArray("abc\r\n")
        << QByteArrayList{"05:abc"} << QByteArray("de");
    QTest::newRow("closed window: logged, not shown")
        << 5 << 0 << false << QByteArray("abc\r\nde") << false << nakReply("05")
        << QStringList{"05 green"} << 0 << false << 2 << QByteArray("abc\r\n") << noLines
        << QByteArray("de");
    // A CR alone ends a line and the log writes it as CR LF. While the alarm stands, no lamp is
    // recorded even though a line went out.
    QTest::newRow("NAK in alarm with text waiting: no green")
        << 5 << 1 << true << QByteArray("abc\r") << true << nakReply("05") << none << 1 << true
        << 2 << QByteArray("abc\r\n") << QByteArrayList{"05:abc"} << QByteArray();
    // The alarm report records two lamps, green for the reply and then blue for the alarm. It sets
    // sounding and resets the beep counter to 0.
    QTest::newRow("alarm report and its line")
        << 12 << 0 << false << QByteArray() << true << reply("12", esc("[1a") + "FIRE\r\nx")
        << QStringList{"12 green", "12 blue"} << 1 << true << 0 << QByteArray("FIRE\r\n")
        << QByteArrayList{"12:FIRE"} << QByteArray();
    QTest::newRow("every complete line of a reply at once")
        << 7 << 0 << false << QByteArray() << true << reply("07", "AB\rCD\r\nEFx")
        << QStringList{"07 green"} << 0 << false << 2 << QByteArray("AB\r\nCD\r\n")
        << QByteArrayList{"07:AB", "07:CD"} << QByteArray("EF");
    // Two frames in one receive. The first drains L1, L2 and L3 from before together with its own
    // AB. The second finds the buffer empty and shows yellow.
    QTest::newRow("lines waiting from before go out with the next reply")
        << 7 << 0 << false << QByteArray("L1\rL2\r\nL3\r\n") << true << reply("07", "AB\rx") + nakReply("07")
        << QStringList{"07 green", "07 yellow"} << 0 << false << 2
        << QByteArray("L1\r\nL2\r\nL3\r\nAB\r\n")
        << QByteArrayList{"07:L1", "07:L2", "07:L3", "07:AB"} << QByteArray();
    QTest::newRow("escape behind the first line acts and leaves the later line clean")
        << 7 << 0 << false << QByteArray() << true << reply("07", "L1\r" + esc("[1a") + "L2\rx")
        << QStringList{"07 green", "07 blue"} << 1 << true << 0 << QByteArray("L1\r\nL2\r\n")
        << QByteArrayList{"07:L1", "07:L2"} << QByteArray();
    // With no CR in the text, every LF is dropped and the letters wait joined as "ABCD"; compare
    // the next row but one, where the LF is kept.
    QTest::newRow("several stray LFs all removed")
        << 3 << 0 << false << QByteArray() << true << reply("03", "A\nB\nC\nDx")
        << QStringList{"03 green"} << 0 << false << 2 << QByteArray() << noLines
        << QByteArray("ABCD");
    QTest::newRow("stray LF removed, no line")
        << 3 << 0 << false << QByteArray() << true << reply("03", "AB\nCDx")
        << QStringList{"03 green"} << 0 << false << 2 << QByteArray() << noLines
        << QByteArray("ABCD");
    QTest::newRow("LF before the CR stays in the line")
        << 3 << 0 << false << QByteArray() << true << reply("03", "a\nb\r\nx")
        << QStringList{"03 green"} << 0 << false << 2 << QByteArray("a\nb\r\n")
        << QByteArrayList{"03:a\nb"} << QByteArray();
    // An escape cut after "[" at the buffer's end holds back even the complete line "AB\r\n":
    // nothing is logged and the buffer is unchanged.
    QTest::newRow("incomplete escape holds the line back")
        << 9 << 1 << true << QByteArray("AB\r\nx" + esc("[")) << true << nakReply("09") << none
        << 1 << true << 2 << QByteArray() << noLines << QByteArray("AB\r\nx" + esc("["));
    // The payload "0a" completes ESC[0a, which clears the alarm and frees "AB". Only the 'x' that
    // came before the escape is left waiting.
    QTest::newRow("rest of the escape clears the alarm and frees the line")
        << 9 << 1 << true << QByteArray("AB\r\nx" + esc("[")) << true << reply("09", "0ax")
        << QStringList{"09 green"} << 0 << false << 2 << QByteArray("AB\r\n")
        << QByteArrayList{"09:AB"} << QByteArray("x");
    QTest::newRow("other escape removed without effect")
        << 4 << 0 << false << QByteArray() << true << reply("04", esc("[2J") + "Hi\r\nx")
        << QStringList{"04 green"} << 0 << false << 2 << QByteArray("Hi\r\n")
        << QByteArrayList{"04:Hi"} << QByteArray();
    // A bare alarm escape with no text stays in the buffer, and each reply reports blue again. Two
    // NAKs give two blue lamps.
    QTest::newRow("lone alarm escape repeats blue each reply")
        << 4 << 1 << true << esc("[1a") << true << nakReply("04") + nakReply("04")
        << QStringList{"04 blue", "04 blue"} << 1 << true << 0 << QByteArray() << noLines
        << esc("[1a");
    // Only the first escape in the reply acts. The later ESC[0a is kept as text in the logged and
    // shown line, so the alarm raised first stands.
    QTest::newRow("second escape stays in the line")
        << 6 << 0 << false << QByteArray() << true << reply("06", esc("[1a") + "A" + esc("[0a") + "B\rx")
        << QStringList{"06 green", "06 blue"} << 1 << true << 0
        << QByteArray("A" + esc("[0a") + "B\r\n") << QByteArrayList{"06:A" + esc("[0a") + "B"}
        << QByteArray();
    // The alarm is already 0 but sounding is true. The cleared report still stops the sound, and
    // the lone CR becomes an empty line shown as "08:".
    QTest::newRow("any unit's cleared report silences the beep")
        << 8 << 0 << true << QByteArray() << true << reply("08", esc("[0a") + "\rx")
        << QStringList{"08 green", "08 green"} << 0 << false << 2 << QByteArray("\r\n")
        << QByteArrayList{"08:"} << QByteArray();
    // A frame with no payload byte at all still counts as a reply: green, and one waiting line
    // drained.
    QTest::newRow("empty reply: green, drains a line")
        << 3 << 0 << false << QByteArray("L1\r\nL2") << true << reply("03", "")
        << QStringList{"03 green"} << 0 << false << 2 << QByteArray("L1\r\n")
        << QByteArrayList{"03:L1"} << QByteArray("L2");
    // A single NAK is taken as the trailing byte, not as the reply's content, so the lamp is green
    // rather than yellow.
    QTest::newRow("one-byte payload is only the trailing byte")
        << 3 << 0 << false << QByteArray() << true << reply("03", QByteArray(1, NAK))
        << QStringList{"03 green"} << 0 << false << 2 << QByteArray() << noLines << QByteArray();
    // 'x' sits where STX belongs, so everything up to the next SOH is thrown away. The following
    // well-formed reply from the same unit is handled normally.
    QTest::newRow("third byte not STX: frame dropped, next SOH starts anew")
        << 5 << 0 << false << QByteArray() << true
        << QByteArray(SOH + QByteArray("05x") + "Hi\r\nz" + ETX) + reply("05", "ok\rz")
        << QStringList{"05 green"} << 0 << false << 2 << QByteArray("ok\r\n")
        << QByteArrayList{"05:ok"} << QByteArray();
    // The second SOH lands where an address character is expected. Nothing is recorded and no file
    // is written.
    QTest::newRow("SOH among the address characters")
        << 5 << 0 << false << QByteArray() << true << SOH + reply("05", "ok\rz")
        << none << 0 << false << 2 << QByteArray() << noLines << QByteArray();
    // Unit 0 is only the entry the row reads back. A letter in the address makes the frame count
    // for no unit.
    QTest::newRow("address digit and letter: nothing")
        << 0 << 0 << false << QByteArray() << true << reply("0A", "Hi\r\nx") << none << 0 << false
        << 2 << QByteArray() << noLines << QByteArray();
    // Address 63 is handled in the last row; 64 gives nothing.
    QTest::newRow("address 64: nothing")
        << 0 << 0 << false << QByteArray() << true << reply("64", "Hi\r\nx") << none << 0 << false
        << 2 << QByteArray() << noLines << QByteArray();
    // Mended: the next reply's SOH, address and STX were logged as unit 05's text.
    QTest::newRow("lost ETX: the next reply is its own")
        << 6 << 0 << false << QByteArray() << true
        << QByteArray(SOH + QByteArray("05") + STX + "ab") + reply("06", "cd\rx")
        << QStringList{"06 green"} << 0 << false << 2 << QByteArray("cd\r\n")
        << QByteArrayList{"06:cd"} << QByteArray();

    // Every byte from 0x80 to 0xFF, to show that none is altered, dropped or taken as a control
    // byte.
    QByteArray high;
    for (int b = 0x80; b <= 0xff; ++b)
        high += static_cast<char>(b);
    QTest::newRow("bytes 80..FF pass unchanged")
        << 63 << 0 << false << QByteArray() << true << reply("63", high + "\rx")
        << QStringList{"63 green"} << 0 << false << 2 << QByteArray(high + "\r\n")
        << QByteArrayList{"63:" + high} << QByteArray();
}

void TestResponseParser::replies()
{
    QFETCH(int, unit);
    QFETCH(int, alarmBefore);
    QFETCH(bool, soundingBefore);
    QFETCH(QByteArray, bufferBefore);
    QFETCH(bool, windowOpen);
    QFETCH(QByteArray, bytes);

    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    TransmitPump pump(state, port);
    DailyLog log(state, units, clock);
    ResponseParser parser(state, units, port, log);
    RecordingUnitDisplay display;
    parser.setDisplay(&display);
    // Each byte the fake port receives makes one receiveCharacter call. The checks follow at once,
    // so the whole string is handled inside receive().
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    log.createLogFolders();

    state.alarmSounding = soundingBefore;
    // Every row starts from the same beep counter, so a reset to 0 is visible.
    state.beepCounter = 2;
    units[unit].alarm = static_cast<qint16>(alarmBefore);
    units[unit].rxBuffer = bufferBefore;
    units[unit].windowOpen = windowOpen ? 1 : 0;

    port.receive(bytes);

    QTEST(display.lamps, "lamps");
    QTEST(int(units[unit].alarm), "alarm");
    QTEST(state.alarmSounding, "sounding");
    QTEST(int(state.beepCounter), "beepCounter");
    QTEST(display.lines, "shown");
    QTEST(units[unit].rxBuffer, "bufferAfter");
    // The parser is idle again after every row, including the rows with dropped or broken frames.
    QCOMPARE(state.replyState, qint16(0));

    // Only the unit's own file, and only when a line was completed.
    QFETCH(QByteArray, logged);
    const QDir day(log.dayFolder(state.logDate));
    // The unit's file name is built from its two-character address, as in "Address05.txt".
    const QString name = QStringLiteral("Address%1.txt").arg(QString::fromLatin1(addressText(unit)));
    // Exactly one file when a line was completed, otherwise none. This catches text written to
    // another unit's file.
    QCOMPARE(day.entryList(QDir::Files),
             logged.isEmpty() ? QStringList() : QStringList{name});
    QFile file(day.filePath(name));
    if (!logged.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), logged);
    }
}

// A unit that never sends CR: its text is logged in 64 KiB pieces and the
// buffer never holds more than that.
void TestResponseParser::overlongLineIsLoggedInPieces()
{
    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    TransmitPump pump(state, port);
    DailyLog log(state, units, clock);
    ResponseParser parser(state, units, port, log);
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    log.createLogFolders();

    // A piece is maxTextBytes, 64 KiB according to the comment above.
    const qsizetype piece = ResponseParser::maxTextBytes;
    QByteArray sent;
    qsizetype largest = 0;
    // Each reply carries 1024 bytes of a single letter, cycling a to z, so a misplaced cut shows
    // up as wrong letters in the file.
    for (int i = 0; i < 1024; ++i) { // 1 MiB in 1 KiB replies
        const QByteArray chunk(1024, char('a' + i % 26));
        sent += chunk;
        port.receive(reply("05", chunk + 'x'));
        // Measured after every reply: the buffer may grow only up to one piece before it is
        // logged.
        largest = qMax(largest, units[5].rxBuffer.size());
    }
    QVERIFY(largest <= piece);
    port.receive(reply("05", "END\rx"));

    QFile file(log.dayFolder(state.logDate) + QStringLiteral("/Address05.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    // The model of the file: the sent text cut into pieces of maxTextBytes, each followed by CR
    // LF.
    for (qsizetype at = 0; at < sent.size(); at += piece)
        expected += sent.mid(at, piece) + "\r\n";
    // 1 MiB is 16 whole pieces: the last one waits for its line end and ends as "END".
    expected.chop(2);
    expected += "END\r\n";
    QCOMPARE(file.readAll(), expected);
    // The END line completed the last piece, so nothing is left over.
    QVERIFY(units[5].rxBuffer.isEmpty());
}

void TestResponseParser::payloadWithoutEtxIsDroppedAndTheNextReplyTaken()
{
    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    TransmitPump pump(state, port);
    DailyLog log(state, units, clock);
    ResponseParser parser(state, units, port, log);
    RecordingUnitDisplay display;
    parser.setDisplay(&display);
    QList<int> abandoned;
    // Records each unit reported lost. The reason string is ignored here.
    parser.setReplyAbandoned([&abandoned](int unit, const char*) { abandoned << unit; });
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    log.createLogFolders();
    units[6].windowOpen = 1;

    // A frame opened for unit 05 that is never closed: 256 × 4096 bytes, 1 MiB, with no ETX.
    port.receive(SOH + QByteArray("05") + STX);
    for (int i = 0; i < 256; ++i) // 1 MiB without ETX, 4 KiB at a time
        port.receive(QByteArray(4096, 'z'));
    // The pending payload never grows beyond maxTextBytes plus one byte while it waits for an ETX.
    QVERIFY(state.payloadBuffer.size() <= ResponseParser::maxTextBytes + 1);
    port.receive(reply("06", "good\rx"));

    // The loss is reported once for unit 05, not once per overflow.
    QCOMPARE(abandoned, QList<int>{5});
    QCOMPARE(display.lines, QByteArrayList{"06:good"});
    QVERIFY(units[5].rxBuffer.isEmpty());
    // Nothing of the dropped megabyte reaches unit 05's log.
    QVERIFY(!QFile::exists(log.dayFolder(state.logDate) + QStringLiteral("/Address05.txt")));
}

// The next frame goes out while a reply lacks its ETX: the broken reply is
// dropped, the unit's earlier text is logged with the gap mark, and the next
// unit's reply is its own.
void TestResponseParser::abandonedReplyLeavesTheBuffers()
{
    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    TransmitPump pump(state, port);
    DailyLog log(state, units, clock);
    ResponseParser parser(state, units, port, log);
    RecordingUnitDisplay display;
    parser.setDisplay(&display);
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    log.createLogFolders();
    units[1].windowOpen = 1;
    units[5].windowOpen = 1;

    // "UNIT 0" waits in unit 01's buffer with no line end.
    port.receive(reply("01", "UNIT 0x"));
    port.receive(SOH + QByteArray("01") + STX + "NE 1");
    // Stands for the console sending its next frame while unit 01's reply still lacks its ETX.
    parser.abandonReply("next frame");
    port.receive(reply("05", "five\rx"));
    // The resent "NE 1" becomes a line of its own, not the tail of "UNIT 0".
    port.receive(reply("01", "NE 1\rx"));

    QCOMPARE(parser.abandonedReplies(), quint64(1));
    // The lost reply ends unit 01's line, marked; its next text is a line of its own.
    QCOMPARE(display.lines, (QByteArrayList{"01:UNIT 0" + DailyLog::gapMark, "05:five", "01:NE 1"}));
}

// A reply lost in any way ends the unit's unfinished line there with the gap
// mark, so that no line holds text from both sides of the gap unmarked; every
// loss is told once, with the unit of the slot when the address was not complete.
void TestResponseParser::lostReplyNeverGluesTwoLines_data()
{
    QTest::addColumn<QByteArray>("lost");  // the bytes of the lost reply
    QTest::addColumn<bool>("nextFrame");   // the console's next frame gives it up
    QTest::addColumn<QByteArray>("why");

    // A well-formed reply start for unit 02. Rows append a payload to it and leave out the ETX.
    const QByteArray start = SOH + QByteArray("02") + STX;
    QTest::newRow("no ETX before the next frame") << start + ":50:11" << true << QByteArray("next frame");
    // Only one address digit has arrived, so the unit comes from the open slot set by setSlotUnit,
    // here 2.
    QTest::newRow("cut inside the address") << SOH + QByteArray("0") << true << QByteArray("next frame");
    QTest::newRow("cut after SOH") << QByteArray(1, SOH) << true << QByteArray("next frame");
    QTest::newRow("port lost") << start + ":50" << true << QByteArray("port lost");
    // The parser gives up this frame itself, so no next frame is needed and the reason names the
    // missing STX.
    QTest::newRow("third byte not STX") << SOH + QByteArray("02x:50:11x") + ETX << false
                                        << QByteArray("no STX after the address");
    // Two bytes more than maxTextBytes after STX pass the payload limit without an ETX.
    QTest::newRow("no ETX within 64 KiB")
        << start + QByteArray(ResponseParser::maxTextBytes + 2, 'z') << false
        << QByteArray("no ETX within 64 KiB");
}

void TestResponseParser::lostReplyNeverGluesTwoLines()
{
    QFETCH(QByteArray, lost);
    QFETCH(bool, nextFrame);
    QFETCH(QByteArray, why);

    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    TransmitPump pump(state, port);
    DailyLog log(state, units, clock);
    ResponseParser parser(state, units, port, log);
    RecordingUnitDisplay display;
    parser.setDisplay(&display);
    QList<QPair<int, QByteArray>> abandoned;
    parser.setReplyAbandoned(
        [&abandoned](int unit, const char* reason) { abandoned.append({unit, reason}); });
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    log.createLogFolders();
    units[2].windowOpen = 1;

    // Set before each frame, as the console opens a unit's slot before that unit can answer.
    parser.setSlotUnit(2);
    port.receive(reply("02", "LINE 3 20x"));
    parser.setSlotUnit(2);
    port.receive(lost);
    // Only rows where the console moves on call abandonReply; the others lose the reply inside the
    // parser.
    if (nextFrame)
        parser.abandonReply(why.constData());
    parser.setSlotUnit(2);
    port.receive(reply("02", "LINE 4 20:50:11\r\nx"));

    // Exactly one report, naming unit 02 and the row's reason, whatever way the reply was lost.
    QCOMPARE(abandoned, (QList<QPair<int, QByteArray>>{{2, why}}));
    QCOMPARE(display.lines, (QByteArrayList{"02:LINE 3 20" + DailyLog::gapMark, "02:LINE 4 20:50:11"}));
    QFile file(log.dayFolder(state.logDate) + QStringLiteral("/Address02.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The cut line is written with the gap mark and its own CR LF, and the next reply starts a new
    // line.
    QCOMPARE(file.readAll(), "LINE 3 20" + DailyLog::gapMark + "\r\nLINE 4 20:50:11\r\n");
    QVERIFY(units[2].rxBuffer.isEmpty());
}

QTEST_GUILESS_MAIN(TestResponseParser)
#include "tst_responseparser.moc"
