// libFuzzer target for the two byte parsers. The input is read as a small
// program that writes a bus stream: valid and damaged reply frames, lines
// without end, escape and cursor sequences, clock replies, raw bytes and the
// start of the console's next frame. The stream goes through the reply parser
// (with the daily log in a temporary folder) and through the terminal
// parser, once byte by byte and once in chunks; both deliveries must give the
// same log files, lines, lamps, buffers and screen.

#include "support/RecordingTerminalScreen.h"
#include "support/RecordingUnitDisplay.h"

#include "link/AppState.h"
#include "link/Clock.h"
#include "link/ControlChars.h"
#include "link/SerialPort.h"
#include "link/UnitTable.h"
#include "maintenance/TerminalParser.h"
#include "monitor/DailyLog.h"
#include "monitor/ResponseParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace ControlChars;

namespace {

// The port as the parsers see it: bytes waiting, one handed out per input().
class MemoryPort : public SerialPort {
public:
    void setCommPort(int) override {}
    void setSettings(const QByteArray&) override {}
    void setSThreshold(int) override {}
    void setRThreshold(int) override {}
    void setInputLen(int) override {}
    bool portOpen() const override { return true; }
    bool setPortOpen(bool) override { return true; }
    QString errorText() const override { return {}; }
    void setRTSEnable(bool) override {}
    bool output(char) override { return true; }
    QByteArray input() override
    {
        if (m_at >= m_inbox.size())
            return {};
        return QByteArray(1, m_inbox.at(m_at++));
    }
    int commEvent() const override { return Receive; }

    // Queues bytes and returns how many receive events they raise.
    qsizetype arrive(const QByteArray& bytes)
    {
        m_inbox.remove(0, m_at);
        m_at = 0;
        m_inbox += bytes;
        return bytes.size();
    }

private:
    QByteArray m_inbox;
    qsizetype m_at = 0;
};

class FixedClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 1, 31), QTime(12, 0, 0)); }
};

// Reads the input as a program; past its end every read gives 0.
class Program {
public:
    Program(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// One segment of the stream; `frameStarts` says the console's next frame
// goes out after it.
struct Segment {
    QByteArray bytes;
    bool frameStarts = false;
};

char textByte(uint8_t b)
{
    switch (b % 16) {
    case 0: return CR;
    case 1: return LF;
    case 2: return ESC;
    case 3: return SOH;
    case 4: return STX;
    default: return char('a' + b % 26);
    }
}

QByteArray address(Program& p)
{
    const int unit = p.next() % 70; // 64..69 name no unit
    return QByteArray::number(unit).rightJustified(2, '0');
}

QByteArray escapeSequence(Program& p)
{
    static const char* const sequences[] = {"[1a", "[0a", "[2J", "[5m", "[0m", "[", "[TD", "[2;"};
    QByteArray s = QByteArray(1, ESC) + sequences[p.next() % 8];
    if (s.endsWith(';'))
        s += QByteArray::number(p.next() % 50) + 'H';
    return s;
}

std::vector<Segment> buildStream(Program& p)
{
    // Long enough for two overlong lines, short enough for many runs a second.
    constexpr qsizetype streamLimit = 160 * 1024;
    std::vector<Segment> segments(1);
    qsizetype total = 0;
    while (!p.atEnd() && total < streamLimit) {
        const qsizetype sizeBefore = segments.back().bytes.size();
        QByteArray& out = segments.back().bytes;
        switch (p.next() % 8) {
        case 0: { // a valid reply with text
            QByteArray payload;
            for (int n = p.next() % 48; n > 0; --n)
                payload += textByte(p.next());
            out += SOH + address(p) + STX + payload + 'x' + ETX;
            break;
        }
        case 1: // nothing to report
            out += SOH + address(p) + STX + NAK + 'x' + ETX;
            break;
        case 2: { // damaged: no STX, or no ETX
            const QByteArray text = "damaged" + QByteArray(1, textByte(p.next()));
            out += (p.next() % 2) ? SOH + address(p) + 'x' + text + ETX
                                  : SOH + address(p) + STX + text;
            break;
        }
        case 3: // a piece of a line without end: a few make a line over the 64 KiB bound
            out += SOH + address(p) + STX + QByteArray((p.next() % 8 + 1) * 4096, 'L') + 'x' + ETX;
            break;
        case 4:
            out += escapeSequence(p);
            break;
        case 5: { // a clock reply
            out += QByteArray(1, ESC) + "[TD";
            for (int i = 0; i < 6; ++i)
                out += char(p.next());
            break;
        }
        case 6:
            for (int n = p.next() % 16; n > 0; --n)
                out += char(p.next());
            break;
        case 7:
            segments.back().frameStarts = true;
            segments.emplace_back();
            break;
        }
        total += qMax<qsizetype>(0, segments.back().bytes.size() - sizeBefore);
    }
    return segments;
}

struct Outcome {
    QMap<QString, QByteArray> files;
    QStringList lamps;
    QByteArrayList lines;
    QByteArrayList buffers;
    QString screen;
    QByteArrayList clockReplies;
    quint64 abandoned = 0;

    bool operator==(const Outcome& o) const
    {
        return files == o.files && lamps == o.lamps && lines == o.lines && buffers == o.buffers &&
               screen == o.screen && clockReplies == o.clockReplies && abandoned == o.abandoned;
    }
};

QTemporaryDir* g_dir = nullptr;
// Bytes fed to the parsers (each delivery and each parser counted), for the figures.
quint64 g_bytesFed = 0;

void printFigures()
{
    std::fprintf(stderr, "parser fuzz: %llu bytes fed to the parsers\n",
                 static_cast<unsigned long long>(g_bytesFed));
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "parser fuzz: %s\n", what);
        std::abort();
    }
}

// Hands every segment's bytes to the port in chunks, one receive event per
// byte; `afterSegment` runs behind each segment. `chunkSeed` 0: one byte at a
// time; else chunks of pseudo-random sizes.
template <typename Receive, typename AfterSegment>
void feed(const std::vector<Segment>& segments, uint32_t chunkSeed, MemoryPort& port,
          Receive receive, AfterSegment afterSegment)
{
    uint32_t random = chunkSeed;
    for (const Segment& segment : segments) {
        for (qsizetype at = 0; at < segment.bytes.size();) {
            qsizetype length = 1;
            if (chunkSeed != 0) {
                random = random * 1664525u + 1013904223u;
                length = qsizetype(random >> 20) % 4096 + 1;
            }
            length = qMin(length, segment.bytes.size() - at);
            for (qsizetype n = port.arrive(segment.bytes.mid(at, length)); n > 0; --n)
                receive();
            at += length;
        }
        afterSegment(segment);
    }
}

Outcome run(const std::vector<Segment>& segments, uint32_t chunkSeed, const QString& root)
{
    QDir(root).removeRecursively();
    qputenv("XDG_DATA_HOME", root.toLocal8Bit());
    FixedClock clock;
    Outcome outcome;
    {
        AppState state;
        UnitTable units;
        MemoryPort port;
        DailyLog log(state, units, clock);
        ResponseParser parser(state, units, port, log);
        RecordingUnitDisplay display;
        parser.setDisplay(&display);
        log.createLogFolders();
        for (UnitRecord& unit : units)
            unit.windowOpen = 1;
        feed(segments, chunkSeed, port,
             [&] {
                 parser.receiveCharacter();
                 check(state.payloadBuffer.size() <= ResponseParser::maxTextBytes + 1,
                       "payload beyond its bound");
             },
             [&](const Segment& segment) {
                 if (segment.frameStarts)
                     parser.abandonReply("next frame");
             });
        for (UnitRecord& unit : units) {
            check(unit.rxBuffer.size() <= ResponseParser::maxTextBytes, "buffer beyond its bound");
            outcome.buffers << unit.rxBuffer;
        }
        outcome.lamps = display.lamps;
        outcome.lines = display.lines;
        outcome.abandoned = parser.abandonedReplies();
        const QDir day(log.dayFolder(state.logDate));
        for (const QString& name : day.entryList(QDir::Files)) {
            QFile file(day.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                outcome.files.insert(name, file.readAll());
        }
    }
    {
        AppState state;
        state.maintenanceMode = true;
        MemoryPort port;
        TerminalParser terminal(state, port);
        RecordingTerminalScreen screen;
        terminal.setScreen([&screen] { return &screen; });
        QObject::connect(&terminal, &TerminalParser::clockReplyReceived,
                         [&outcome](const QByteArray& bytes) { outcome.clockReplies << bytes; });
        feed(segments, chunkSeed, port, [&] { terminal.receiveTerminalChar(); },
             [](const Segment&) {});
        outcome.screen = screen.shown();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    g_dir = new QTemporaryDir;
    std::atexit(printFigures);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Program program(data + 1, size - 1);
    const std::vector<Segment> segments = buildStream(program);
    for (const Segment& segment : segments)
        g_bytesFed += 4 * quint64(segment.bytes.size()); // two deliveries, two parsers
    const Outcome byByte = run(segments, 0, g_dir->filePath(QStringLiteral("bytes")));
    const Outcome chunked = run(segments, uint32_t(data[0]) * 2654435761u | 1u,
                                g_dir->filePath(QStringLiteral("chunks")));
    check(byByte == chunked, "byte-by-byte and chunked delivery differ");
    return 0;
}
