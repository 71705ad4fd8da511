// Any bytes on the bus, in any order: the two byte parsers never crash and
// keep their state within its bounds. The streams are random but seeded, and
// weighted towards the protocol's own bytes so that frames and escape
// sequences are cut, nested and mixed in every way.

#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingTerminalScreen.h"
#include "support/RecordingUnitDisplay.h"

#include "link/AppState.h"
#include "link/ControlChars.h"
#include "link/UnitTable.h"
#include "maintenance/TerminalParser.h"
#include "monitor/DailyLog.h"
#include "monitor/ResponseParser.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray busNoise(quint32 seed, int length)
{
    // Pieces of frames, escape sequences and text, and now and then any byte.
    static const QByteArrayList pieces = {
        "\x01", "\x01" "05\x02", "\x01" "63\x02", "\x01" "6x\x02", "\x02", "\x03", "\x15",
        "\x1b[1a", "\x1b[0a", "\x1b[", "\x1b[TD", "\x1b[2J", "\x1b[5m", "\x1b[0m",
        "\x1b[3;12H", "\x1b[0;99H", "\x1b[11;40H", "\r\n", "\r", "\n", "@", ">", "text ", ";"};
    QRandomGenerator random(seed);
    QByteArray bytes;
    while (bytes.size() < length) {
        if (random.bounded(5) == 0)
            bytes += char(random.bounded(256));
        else
            bytes += pieces.at(random.bounded(int(pieces.size())));
    }
    return bytes;
}

} // namespace

class TestParserRobustness : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replyParserStaysInBounds_data();
    void replyParserStaysInBounds();
    void terminalParserStaysInBounds_data();
    void terminalParserStaysInBounds();

private:
    QTemporaryDir m_dir;
};

void TestParserRobustness::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

void TestParserRobustness::replyParserStaysInBounds_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestParserRobustness::replyParserStaysInBounds()
{
    QFETCH(quint32, seed);
    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    DailyLog log(state, units, clock);
    RecordingUnitDisplay display;
    ResponseParser parser(state, units, port, log);
    parser.setDisplay(&display);
    for (UnitRecord& unit : units)
        unit.windowOpen = 1;

    const QByteArray noise = busNoise(seed, 20000);
    for (char byte : noise) {
        port.inbox = QByteArray(1, byte);
        parser.receiveCharacter();
        QVERIFY(state.replyState >= 0 && state.replyState <= 2);
        QVERIFY(state.replyAddressText.size() <= 3);
    }
    QVERIFY(!display.lines.isEmpty()); // the stream did make whole replies
    // A line handed on never holds its own line end, and belongs to a real unit.
    for (const QByteArray& line : display.lines) {
        const int unit = line.left(2).toInt();
        QVERIFY(unit >= 0 && unit < UnitTable::Size);
        QVERIFY(!line.mid(3).contains(ControlChars::CR));
    }
}

void TestParserRobustness::terminalParserStaysInBounds_data()
{
    replyParserStaysInBounds_data();
}

void TestParserRobustness::terminalParserStaysInBounds()
{
    QFETCH(quint32, seed);
    AppState state;
    FakeSerialPort port;
    RecordingTerminalScreen screen;
    TerminalParser parser(state, port);
    parser.setScreen([&screen]() -> TerminalScreen* { return &screen; });
    int clockReplies = 0;
    connect(&parser, &TerminalParser::clockReplyReceived, this, [&clockReplies](const QByteArray& bytes) {
        QCOMPARE(bytes.size(), TerminalParser::clockReplyLength);
        ++clockReplies;
    });

    const QByteArray noise = busNoise(seed, 20000);
    for (char byte : noise) {
        port.inbox = QByteArray(1, byte);
        parser.receiveTerminalChar();
        QVERIFY(state.terminalState >= TerminalParser::Idle &&
                state.terminalState <= TerminalParser::ClockReply);
        // Parameter texts never grow past seven characters.
        if (state.terminalState == TerminalParser::Parameters)
            QVERIFY(state.payloadBuffer.size() <= 7);
        QVERIFY(parser.clockReplyIndex() >= 0 &&
                parser.clockReplyIndex() < TerminalParser::clockReplyLength);
    }
    QVERIFY(clockReplies > 0); // the stream did reach every state
    for (const RecordingTerminalScreen::Cell& cell : screen.cells)
        QVERIFY(cell.text.size() <= 1);
}

QTEST_GUILESS_MAIN(TestParserRobustness)
#include "tst_parserrobustness.moc"
