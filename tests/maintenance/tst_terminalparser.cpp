/*
 * Feeds raw unit bytes into a fresh MaintenanceFixture's port while maintenance mode is on, then
 * checks what the TerminalParser left behind. It checks the drawn cells, the cursor, the
 * highlight, the parser state, the collected parameters, the last byte received and any clock
 * replies signalled. Each data row is one complete stream traced from the Idle state. A separate
 * case checks that a clock reply cut off by leaving maintenance does not offset the next reply's
 * bytes.
 */
#include "support/MaintenanceFixture.h"

#include "link/ControlChars.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Test bytes with "~" standing for ESC.
QByteArray bytes(const char* text)
{
    // With this swap, ESC-heavy rows stay readable. The cost is that a literal '~' byte cannot be
    // written through this helper.
    QByteArray result(text);
    result.replace('~', ControlChars::ESC);
    return result;
}

} // namespace

// The unit's byte stream through the receive dispatch into a screen in memory.
class TestTerminalParser : public QObject {
    Q_OBJECT
private slots:
    void screenFromByteStream_data();
    void screenFromByteStream();
    void clockReplyAfterLeavingStartsAtFirstByte();
};

void TestTerminalParser::screenFromByteStream_data()
{
    // "cells" is the screen's shown() text: space-separated "row,column=char" entries, with "*"
    // marking a highlighted cell. "state" holds the parser enum as an int so it can sit in a
    // column.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("cells");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("highlight");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("clockReplies");

    using P = TerminalParser;
    const QByteArray esc(1, ControlChars::ESC);
    // Six arbitrary bytes; the parser passes them through as one clock reply without interpreting
    // them.
    const QByteArray reply = QByteArray::fromHex("311223235958");

    QTest::newRow("text before any cursor command is dropped")
        << bytes("AB>C") << "" << 0 << 0 << false << int(P::Idle) << QByteArray() << QByteArray();
    QTest::newRow("cursor command then text")
        << bytes("~[5;12HA") << "5,12=A" << 5 << 13 << false << int(P::Printing) << QByteArray()
        << QByteArray();
    QTest::newRow("'>' is drawn and ends printing")
        << bytes("~[1;0HA>B") << "1,0=A 1,1=>" << 1 << 2 << false << int(P::Idle)
        << QByteArray() << QByteArray();
    QTest::newRow("H without parameters moves nothing")
        << bytes("~[HA") << "" << 0 << 0 << false << int(P::Idle) << QByteArray("H")
        << QByteArray();
    // Row 0 is rejected for drawing, yet the column is still taken from the command. '>' still
    // returns the parser to Idle, so 'C' is dropped.
    QTest::newRow("row 0 draws nothing, column stays, '>' still ends")
        << bytes("~[0;3HAB>C") << "" << 0 << 3 << false << int(P::Idle) << QByteArray()
        << QByteArray();
    QTest::newRow("row 12 draws nothing")
        << bytes("~[12;3HAB") << "" << 12 << 3 << false << int(P::Printing) << QByteArray()
        << QByteArray();
    // Only column 40 receives a cell. 'Y' and 'Z' still advance the cursor, so the column ends at
    // 43 while printing continues.
    QTest::newRow("column 40: one cell drawn, column runs on to 43")
        << bytes("~[2;40HXYZ") << "2,40=X" << 2 << 43 << false << int(P::Printing)
        << QByteArray() << QByteArray();
    QTest::newRow("empty column text keeps the column")
        << bytes("~[1;7H~[3;HQ") << "3,7=Q" << 3 << 8 << false << int(P::Printing)
        << QByteArray() << QByteArray();
    QTest::newRow("row text that is no number keeps the row")
        << bytes("~[2;3H~[x;5HZ") << "2,5=Z" << 2 << 6 << false << int(P::Printing)
        << QByteArray() << QByteArray();
    // In "4;5;", the text after the second ';' is empty, so the previous column 3 stays. 'Z' lands
    // at 4,3 and moves the column to 4.
    QTest::newRow("second ';' keeps the column")
        << bytes("~[2;3H~[4;5;HZ") << "4,3=Z" << 4 << 4 << false << int(P::Printing)
        << QByteArray() << QByteArray();
    QTest::newRow("cursor command of seven characters")
        << bytes("~[123;45H") << "" << 123 << 45 << false << int(P::Printing) << QByteArray()
        << QByteArray();
    // "1234;56" is seven characters, one more than fits. The sequence is abandoned with its
    // parameters left in the payload, and the trailing 'A' is dropped because no cursor command
    // was completed.
    QTest::newRow("parameters beyond six characters end the sequence")
        << bytes("~[1234;56HA") << "" << 0 << 0 << false << int(P::Idle)
        << QByteArray("1234;56") << QByteArray();
    // ";H" is not accepted as a command, so the parser keeps collecting parameters.
    QTest::newRow("';H' as the first two characters is no command")
        << bytes("~[;H") << "" << 0 << 0 << false << int(P::Parameters) << QByteArray(";H")
        << QByteArray();
    QTest::newRow("two characters that are no command keep collecting")
        << bytes("~[1;") << "" << 0 << 0 << false << int(P::Parameters) << QByteArray("1;")
        << QByteArray();
    QTest::newRow("4m highlights like 5m, 0m ends it")
        << bytes("~[4m~[3;0HA~[0m~[3;1HB") << "3,0=A* 3,1=B" << 3 << 2 << false
        << int(P::Printing) << QByteArray() << QByteArray();
    QTest::newRow("2J clears texts and backgrounds, cursor stays")
        << bytes("~[5m~[1;0HA~[0m~[1;1HB~[2J") << "" << 1 << 2 << false << int(P::Idle)
        << QByteArray() << QByteArray();
    QTest::newRow("2J leaves the highlight on")
        << bytes("~[5m~[1;0HA~[2J~[2;0HB") << "2,0=B*" << 2 << 1 << true << int(P::Printing)
        << QByteArray() << QByteArray();
    QTest::newRow("'@' under highlight shows '+' plain and printing goes on")
        << bytes("~[5m~[1;0H@A") << "1,0=+ 1,1=A" << 1 << 2 << false << int(P::Printing)
        << QByteArray() << QByteArray();
    QTest::newRow("'@' without highlight shows '>' and ends printing")
        << bytes("~[1;0H@A") << "1,0=>" << 1 << 1 << false << int(P::Idle) << QByteArray()
        << QByteArray();
    // Inside the parameter phase, ESC is an ordinary parameter byte, so "2J" is never executed and
    // the cell stays.
    QTest::newRow("ESC inside parameters is collected, no clear")
        << bytes("~[1;0HA~[~[2J") << "1,0=A" << 1 << 1 << false << int(P::Parameters)
        << bytes("~[2J") << QByteArray();
    QTest::newRow("second ESC before '[' drops the sequence")
        << bytes("~[1;0HA~~[2J") << "1,0=A" << 1 << 1 << false << int(P::Idle) << QByteArray()
        << QByteArray();
    QTest::newRow("frame bytes around a sequence are dropped")
        << QByteArray("\x01" "07" "\x02") + bytes("~[1;0HA>") + QByteArray("\x03") << "1,0=A 1,1=>"
        << 1 << 2 << false << int(P::Idle) << QByteArray() << QByteArray();
    QTest::newRow("clock reply")
        << bytes("~[TD") + reply << "" << 0 << 0 << false << int(P::Idle) << QByteArray("TD")
        << reply;
    QTest::newRow("clock reply bytes are taken whatever their value")
        << bytes("~[TD") + QByteArray::fromHex("5b3e4000ff0d") << "" << 0 << 0 << false
        << int(P::Idle) << QByteArray("TD") << QByteArray::fromHex("5b3e4000ff0d");
    // The ESC abandons the three-byte partial reply. The following reply is counted from its own
    // first byte and emitted whole.
    QTest::newRow("ESC cuts a clock reply; the next one is whole")
        << bytes("~[TD") + QByteArray::fromHex("010203") + bytes("~[TD") + reply << "" << 0 << 0
        << false << int(P::Idle) << QByteArray("TD") << reply;
    QTest::newRow("a cut clock reply leads into a new sequence")
        << bytes("~[TD") + QByteArray::fromHex("0102") + bytes("~[3;0HA") << "3,0=A" << 3 << 1
        << false << int(P::Printing) << QByteArray() << QByteArray();
}

void TestTerminalParser::screenFromByteStream()
{
    QFETCH(QByteArray, input);
    MaintenanceFixture bus;
    // The spy is connected before any bytes arrive, so replies emitted during receive() are
    // caught.
    QSignalSpy replies(&bus.parser, &TerminalParser::clockReplyReceived);
    // Without maintenance mode the bytes would not reach this parser.
    enterMaintenance(bus.state);

    bus.port.receive(input);

    QTEST(bus.screen.shown(), "cells");
    QTEST(int(bus.state.cursorRow), "row");
    QTEST(int(bus.state.cursorColumn), "column");
    QTEST(bus.parser.highlight(), "highlight");
    QTEST(int(bus.state.terminalState), "state");
    QTEST(bus.state.payloadBuffer, "payload");
    // rxChar must hold only the most recent byte, whichever state the parser ended in.
    QCOMPARE(bus.state.rxChar, input.right(1));
    QByteArray received;
    // The first argument of each emission is concatenated. Two replies would therefore show up
    // joined, and no row expects more than one.
    for (const QList<QVariant>& reply : replies)
        received += reply.at(0).toByteArray();
    QTEST(received, "clockReplies");
}

void TestTerminalParser::clockReplyAfterLeavingStartsAtFirstByte()
{
    // A reply cut off by the end of a maintenance mode must not shift the next one.
    MaintenanceFixture bus;
    QSignalSpy replies(&bus.parser, &TerminalParser::clockReplyReceived);
    enterMaintenance(bus.state);
    bus.port.receive(bytes("~[TD") + QByteArray::fromHex("0102"));
    // Leaving maintenance between the partial reply and the next one must reset the reply
    // position. Otherwise the two stale bytes would become the start of the next reply.
    leaveClockSetupFields(bus.state, bus.units);
    enterMaintenance(bus.state);

    const QByteArray reply = QByteArray::fromHex("090324140500");
    bus.port.receive(bytes("~[TD") + reply);

    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.at(0).at(0).toByteArray(), reply);
    // Index 0 after a complete reply shows the next reply will also start at its first byte.
    QCOMPARE(bus.parser.clockReplyIndex(), 0);
}

QTEST_GUILESS_MAIN(TestTerminalParser)
#include "tst_terminalparser.moc"
