// Whatever happens to the units' replies on the way, a unit's log holds only
// text that unit sent: each line whole and in order, or marked with the gap
// mark where its text broke (at the end of the text before the break, or,
// when none of it waited, at the start of the text after it). No framing
// byte reaches a log, and no unit's text another unit's log. The real parser
// and daily log run on streams of many units with random damage, seeded, and
// first on the cases that broke it in the field.
//
// TAVRIX_REPLY_SEEDS=N runs the random streams with seeds 1..N (the CI's long
// run); without it a few fixed seeds run.

#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"

#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/ModeResets.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/ResponseParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

using namespace ControlChars;

namespace {

// One thing that happens on the bus, in the order the bus thread sees it.
struct Step {
    enum Kind {
        Slot,       // the enquiry to `unit` goes out (a reply still open is given up first)
        Bytes,      // `bytes` reach the port, one receive event each
        PortClosed, // the device is gone (or closed on purpose); nobody has said so yet
        PortOpened, // the port is open again
        LossTold,   // the port's loss reaches the bus (maybe late)
        ModeCut,    // a maintenance mode cut the reply; its bytes go to the terminal
        ModeLeft,   // the mode ends
    };
    Kind kind = Slot;
    int unit = -1;
    QByteArray bytes;
};
using Steps = QList<Step>;
// Each unit's expected log file.
using Logs = QMap<int, QByteArray>;

Step slot(int unit)
{
    return {Step::Slot, unit, {}};
}

Step bytes(const QByteArray& b)
{
    return {Step::Bytes, -1, b};
}

Step happening(Step::Kind kind)
{
    return {kind, -1, {}};
}

QByteArray frame(const QByteArray& address, const QByteArray& text)
{
    return SOH + address + STX + text + 'x' + ETX;
}

QByteArray reply(int unit, const QByteArray& text)
{
    return frame(addressText(unit), text);
}

// The real parser and daily log on a port the steps drive.
class Bus {
public:
    Bus() : log(state, units, clock), parser(state, units, port, log)
    {
        parser.setReplyAbandoned([this](int unit, const char* why) {
            told << (unit < 0 ? QStringLiteral("??") : QString::fromLatin1(addressText(unit))) +
                        QLatin1Char(' ') + QLatin1String(why);
            if (unit >= 0)
                ++lossesTold[unit];
        });
        log.createLogFolders();
        port.setPortOpen(true);
    }

    void play(const Step& step)
    {
        switch (step.kind) {
        case Step::Slot:
            // As the transmit pump's hook does before each frame.
            parser.abandonReply("no ETX before the next frame");
            parser.setSlotUnit(step.unit);
            log.replyAwaited(step.unit);
            break;
        case Step::Bytes:
            for (char b : step.bytes) {
                if (inMode)
                    continue; // the terminal's
                port.inbox += b;
                parser.receiveCharacter();
            }
            break;
        case Step::PortClosed:
            port.setPortOpen(false);
            break;
        case Step::PortOpened:
            port.setPortOpen(true);
            break;
        case Step::LossTold:
            parser.portLost();
            break;
        case Step::ModeCut:
            // The reply had its time: the pump's hook gives it up.
            parser.abandonReply("cut by a maintenance mode");
            inMode = true;
            break;
        case Step::ModeLeft:
            leaveRemoteKeyboardFields(state, units);
            inMode = false;
            break;
        }
    }

    void play(const Steps& steps)
    {
        for (const Step& step : steps)
            play(step);
    }

    QString dayFolder() const { return log.dayFolder(state.logDate); }

    QByteArray file(int unit) const
    {
        QFile f(dayFolder() + QStringLiteral("/Address%1.txt").arg(QString::fromLatin1(addressText(unit))));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    AppState state;
    UnitTable units;
    FakeSerialPort port;
    FakeClock clock;
    DailyLog log;
    ResponseParser parser;
    bool inMode = false;
    QStringList told;
    std::map<int, int> lossesTold;
};

// A line of a unit's log: its text and where the gap mark stands.
struct LoggedLine {
    QByteArray text;
    bool lead = false;  // begins with the gap mark
    bool trail = false; // ends with it
};

// Whether the lines from `n` on can lie in the sent text from `cursor` on:
// each the text that directly follows the line before, up to a line end,
// unless a gap mark says the text broke there (at the end of the line before,
// or at the start of this one). A piece after a break may lie anywhere
// further on; the places tried and found wrong are kept in `dead`.
bool fitsFrom(const QByteArray& sent, const QList<LoggedLine>& lines, int n, qsizetype cursor,
              bool brokeBefore, QSet<QPair<int, qsizetype>>& dead, int& deepest)
{
    if (n == lines.size())
        return true;
    if (dead.contains({n, cursor}))
        return false;
    deepest = qMax(deepest, n);
    const LoggedLine& line = lines.at(n);
    const auto fits = [&](qsizetype at) {
        const qsizetype end = at + line.text.size();
        return sent.mid(at, line.text.size()) == line.text &&
               (line.trail || (end < sent.size() && sent.at(end) == CR));
    };
    const auto next = [&](qsizetype at) {
        qsizetype after = at + line.text.size();
        if (!line.trail) {
            ++after; // the CR
            if (after < sent.size() && sent.at(after) == LF)
                ++after;
        }
        return fitsFrom(sent, lines, n + 1, after, line.trail, dead, deepest);
    };
    const bool anywhere = line.lead || brokeBefore;
    for (qsizetype at = cursor; at + line.text.size() <= sent.size(); ++at) {
        if (fits(at) && next(at))
            return true;
        if (!anywhere)
            break;
    }
    dead.insert({n, cursor});
    return false;
}

// What is wrong with a unit's log against the text it sent; empty when nothing.
QString checkUnitLog(const QByteArray& sent, const QByteArray& file)
{
    const QByteArray gap = DailyLog::gapMark;
    if (!file.isEmpty() && !file.endsWith("\r\n"))
        return QStringLiteral("the file does not end with a line end");
    QByteArrayList records = file.split('\n');
    records.removeLast(); // after the last LF
    QList<LoggedLine> lines;
    for (QByteArray text : std::as_const(records)) {
        if (!text.endsWith('\r') || text.count('\r') != 1)
            return QStringLiteral("a line holds a line end of its own: \"") +
                   QString::fromLatin1(text.toPercentEncoding(" []")) + QLatin1Char('"');
        text.chop(1);
        LoggedLine line;
        line.lead = text.startsWith(gap);
        if (line.lead)
            text.remove(0, gap.size());
        line.trail = text.endsWith(gap);
        if (line.trail)
            text.chop(gap.size());
        line.text = text;
        lines << line;
    }
    QSet<QPair<int, qsizetype>> dead;
    int deepest = 0;
    if (fitsFrom(sent, lines, 0, 0, false, dead, deepest))
        return {};
    return QStringLiteral("line %1 and those after it are not the unit's text as sent: \"")
               .arg(deepest + 1) +
           QString::fromLatin1(records.at(deepest).toPercentEncoding(" []:;,.+-/")) +
           QLatin1Char('"');
}

// A unit's text, made as it is asked for: numbered lines of letters, digits
// and a few signs (never the gap mark's brackets), ended by CR LF or CR alone.
class UnitText {
public:
    UnitText(int unit, QRandomGenerator& random) : m_unit(unit), m_random(random) {}

    QByteArray take(qsizetype length)
    {
        while (m_text.size() - m_taken < length)
            addLine();
        const QByteArray piece = m_text.mid(m_taken, length);
        m_taken += length;
        return piece;
    }
    // All the text taken so far: the text the unit sent.
    QByteArray sent() const { return m_text.left(m_taken); }

private:
    void addLine()
    {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,:;-+/";
        QByteArray line = 'U' + addressText(m_unit) + '-' + QByteArray::number(m_lines++) + ' ';
        for (int n = int(m_random.bounded(40)); n > 0; --n)
            line += alphabet[m_random.bounded(int(sizeof alphabet) - 1)];
        line += m_random.bounded(4) == 0 ? "\r" : "\r\n";
        m_text += line;
    }

    int m_unit;
    QRandomGenerator& m_random;
    QByteArray m_text;
    qsizetype m_taken = 0;
    int m_lines = 0;
};

// A stream of poll slots over `unitCount` units, with the damage the bus does.
struct RandomStream {
    Steps steps;
    std::map<int, UnitText> texts;
    std::map<int, int> damaged; // replies of each unit lost on the way
};

RandomStream randomStream(QRandomGenerator& random, int slotCount)
{
    RandomStream stream;
    QList<int> units;
    while (units.size() < 10) {
        const int unit = int(random.bounded(UnitTable::Size));
        if (!units.contains(unit))
            units << unit;
    }
    for (int unit : units)
        stream.texts.emplace(unit, UnitText(unit, random));
    Steps& steps = stream.steps;

    const auto textOf = [&](int unit) {
        // Any length: pieces end anywhere, also between a CR and its LF.
        return stream.texts.at(unit).take(qsizetype(random.bounded(32)));
    };
    const auto noise = [&] {
        // Never an ETX: a whole frame made of noise could not be told from a unit's.
        QByteArray n;
        for (int k = 1 + int(random.bounded(8)); k > 0; --k) {
            char b = char(random.bounded(256));
            n += b == ETX ? SOH : b;
        }
        return n;
    };
    const auto cutAt = [&](const QByteArray& r) {
        // At least the SOH, never the ETX.
        return qsizetype(1 + random.bounded(int(r.size()) - 1));
    };
    const auto foreignTail = [&] {
        // Bytes of a reply whose start went with the lost port: no unit's text.
        return QByteArray("FOREIGN TAIL x") + ETX;
    };

    for (int n = 0; n < slotCount; ++n) {
        const int unit = units.at(n % units.size());
        steps << slot(unit);
        const int action = int(random.bounded(100));
        if (action < 6)
            continue; // silent
        if (action < 16) {
            steps << bytes(frame(addressText(unit), QByteArray(1, NAK)));
            continue;
        }
        if (action < 20) {
            // Another unit's whole reply in this slot: that unit's text.
            const int other = units.at(int(random.bounded(units.size())));
            steps << bytes(reply(other, textOf(other)));
            continue;
        }
        QByteArray r = reply(unit, textOf(unit));
        if (action < 75) {
            steps << bytes(r);
            continue;
        }
        const int damage = int(random.bounded(9));
        if (damage != 5) // noise before a reply does not always cost it
            ++stream.damaged[unit];
        switch (damage) {
        case 0: // cut anywhere, its ETX lost with it
            steps << bytes(r.left(cutAt(r)));
            break;
        case 1: // its ETX lost
            steps << bytes(r.left(r.size() - 1));
            break;
        case 2: { // it lost its end and another unit's reply follows
            const int other = units.at(int(random.bounded(units.size())));
            steps << bytes(r.left(4 + random.bounded(int(r.size()) - 4)) + reply(other, textOf(other)));
            break;
        }
        case 3: // an SOH or an STX inside the payload
            r.insert(4 + random.bounded(int(r.size()) - 4), random.bounded(2) ? SOH : STX);
            steps << bytes(r);
            break;
        case 4: { // an address that names no unit
            static const QByteArrayList bad = {"6x", "64", "99", "A5", " 7", "65", "0-"};
            r.replace(1, 2, bad.at(int(random.bounded(bad.size()))));
            steps << bytes(r);
            break;
        }
        case 5: // noise, then the reply
            steps << bytes(noise() + r);
            break;
        case 6: { // the port lost mid-reply and opened again, told in any order
            steps << bytes(r.left(cutAt(r))) << happening(Step::PortClosed);
            switch (random.bounded(3)) {
            case 0:
                steps << happening(Step::LossTold) << happening(Step::PortOpened) << bytes(foreignTail());
                break;
            case 1:
                steps << happening(Step::PortOpened) << bytes(foreignTail()) << happening(Step::LossTold);
                break;
            default: // closed and opened again without a word
                steps << happening(Step::PortOpened) << bytes(foreignTail());
                break;
            }
            break;
        }
        case 7: { // a maintenance mode cut it
            const qsizetype at = cutAt(r);
            steps << bytes(r.left(at)) << happening(Step::ModeCut) << bytes(r.mid(at))
                  << happening(Step::ModeLeft);
            break;
        }
        default: { // the bytes of the next slot's enquiry time come first: noise behind it
            steps << bytes(r.left(cutAt(r)) + noise());
            break;
        }
        }
        // Now and then noise where no reply is.
        if (random.bounded(10) == 0)
            steps << bytes(noise());
    }
    steps << slot(-1);
    return stream;
}

QList<quint32> seeds()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("TAVRIX_REPLY_SEEDS", &ok);
    QList<quint32> list;
    for (quint32 seed = 1; seed <= quint32(ok && count > 0 ? count : 6); ++seed)
        list << seed;
    return list;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestReplyInvariant : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fieldCases_data();
    void fieldCases();
    void randomStreams_data();
    void randomStreams();

private:
    std::optional<QTemporaryDir> m_dir;
};

void TestReplyInvariant::initTestCase()
{
    // Thousands of lines a seed: in memory where it can, disk latency would
    // dominate the run.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        m_dir.emplace(QStringLiteral("/dev/shm/tst_replyinvariant-XXXXXX"));
    else
        m_dir.emplace();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_DATA_HOME", m_dir->path().toLocal8Bit());
}

void TestReplyInvariant::init()
{
    QDir(DailyLog::logRoot()).removeRecursively();
}

// The faults found by driving the console with damaged replies: each row's
// logs exactly, and the losses told (unit and reason).
void TestReplyInvariant::fieldCases_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Logs>("logs");
    QTest::addColumn<QStringList>("told");

    // A CR LF line end split over two replies, at every place of the text.
    const QByteArray text = "LINE 13\r\nLINE 14\r\n";
    for (qsizetype at = 0; at <= text.size(); ++at)
        QTest::addRow("CR LF split over two replies at %lld", static_cast<long long>(at))
            << Steps{slot(2), bytes(reply(2, text.left(at))), slot(2), bytes(reply(2, text.mid(at)))}
            << Logs{{2, "LINE 13\r\nLINE 14\r\n"}} << QStringList();
    QTest::newRow("LF after a lost reply that ended with its CR")
        << Steps{slot(2), bytes(reply(2, "LINE 13")), slot(2), bytes(SOH + QByteArray("02") + STX + " END\r"),
                 slot(2), bytes(reply(2, "\nLINE 14\r\n"))}
        << Logs{{2, "LINE 13[gap]\r\nLINE 14\r\n"}}
        << QStringList{"02 no ETX before the next frame"};

    // Every loss is marked, also with nothing of the line before it.
    QTest::newRow("lost reply with an empty buffer marks the next line")
        << Steps{slot(10), bytes(SOH + QByteArray("10") + STX + "P10P10 "), slot(10),
                 bytes(reply(10, "Q10Q10\r\n")), slot(10), bytes(reply(10, "R10\r\n"))}
        << Logs{{10, "[gap]Q10Q10\r\nR10\r\n"}} << QStringList{"10 no ETX before the next frame"};
    QTest::newRow("lost reply cut in its address with an empty buffer")
        << Steps{slot(10), bytes(SOH + QByteArray("1")), slot(10), bytes(reply(10, "Q10\r\n"))}
        << Logs{{10, "[gap]Q10\r\n"}} << QStringList{"10 no ETX before the next frame"};
    for (const char* address : {"6x", "64"})
        QTest::addRow("address %s in the polled unit's slot", address)
            << Steps{slot(5), bytes(reply(5, "HALF ")), slot(5), bytes(frame(address, "LOST ")),
                     slot(5), bytes(reply(5, "END\r\n"))}
            << Logs{{5, "HALF [gap]\r\nEND\r\n"}} << QStringList{"05 its address names no unit"};
    QTest::newRow("a reply naming another unit is that unit's")
        << Steps{slot(5), bytes(reply(5, "FIVE ")), slot(5), bytes(reply(7, "SEVEN\r\n")), slot(5),
                 bytes(reply(5, "END\r\n"))}
        << Logs{{5, "FIVE END\r\n"}, {7, "SEVEN\r\n"}} << QStringList();

    // No framing byte in a log file.
    QTest::newRow("SOH inside a payload starts a new frame")
        << Steps{slot(12), bytes(SOH + QByteArray("12") + STX + "V12" + reply(12, "W12W12\r\n"))}
        << Logs{{12, "[gap]W12W12\r\n"}} << QStringList{"12 SOH inside the reply"};
    QTest::newRow("SOH inside a payload: the next unit's reply is its own")
        << Steps{slot(5), bytes(reply(5, "UNIT 05 ")), slot(5),
                 bytes(SOH + QByteArray("05") + STX + "half a li" + reply(14, "unit 14\r\n")), slot(5),
                 bytes(reply(5, "after\r\n"))}
        << Logs{{5, "UNIT 05 [gap]\r\nafter\r\n"}, {14, "unit 14\r\n"}}
        << QStringList{"05 SOH inside the reply"};
    QTest::newRow("STX inside a payload")
        << Steps{slot(12), bytes(SOH + QByteArray("12") + STX + "V12" + STX + "W12\r\nx" + ETX), slot(12),
                 bytes(reply(12, "X12\r\n"))}
        << Logs{{12, "[gap]X12\r\n"}} << QStringList{"12 STX inside the reply"};

    // A reply begun on a port that was lost never goes on with the bytes of
    // the port opened again, whatever order the bus hears of it.
    const Steps cut{slot(5), bytes(reply(5, "UNIT 05 ")), slot(5),
                    bytes(SOH + QByteArray("05") + STX + "half a li")};
    const QByteArray foreign = "unit 14 after\r\nx" + QByteArray(1, ETX);
    const Steps after{slot(5), bytes(reply(5, "rest\r\n"))};
    const Logs cutLogs{{5, "UNIT 05 [gap]\r\nrest\r\n"}};
    QTest::newRow("port lost, told, opened again")
        << cut + Steps{happening(Step::PortClosed), happening(Step::LossTold), happening(Step::PortOpened),
                       bytes(foreign)} + after
        << cutLogs << QStringList{"05 port lost"};
    QTest::newRow("port lost, opened again, bytes, then told")
        << cut + Steps{happening(Step::PortClosed), happening(Step::PortOpened), bytes(foreign),
                       happening(Step::LossTold)} + after
        << cutLogs << QStringList{"05 port lost"};
    QTest::newRow("port closed and opened again without a word")
        << cut + Steps{happening(Step::PortClosed), happening(Step::PortOpened), bytes(foreign)} + after
        << cutLogs << QStringList{"05 port lost"};
    QTest::newRow("a late loss keeps the reply begun on the port opened again")
        << cut + Steps{happening(Step::PortClosed), happening(Step::PortOpened),
                       bytes(SOH + QByteArray("05") + STX + "new "), happening(Step::LossTold),
                       bytes("line\r\nx" + QByteArray(1, ETX))}
        << Logs{{5, "UNIT 05 [gap]\r\nnew line\r\n"}} << QStringList{"05 port lost"};
}

void TestReplyInvariant::fieldCases()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, told);
    QFETCH(Logs, logs);

    Bus bus;
    bus.play(steps);

    QStringList files;
    for (auto it = logs.cbegin(); it != logs.cend(); ++it) {
        QCOMPARE(bus.file(it.key()), it.value());
        files << QStringLiteral("Address%1.txt").arg(QString::fromLatin1(addressText(it.key())));
    }
    QCOMPARE(QDir(bus.dayFolder()).entryList(QDir::Files), files); // no other unit's file
    QCOMPARE(bus.told, told);
}

void TestReplyInvariant::randomStreams_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : seeds())
        QTest::addRow("seed %u", seed) << seed;
}

void TestReplyInvariant::randomStreams()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const RandomStream stream = randomStream(random, 3000);

    Bus bus;
    bus.play(stream.steps);

    const QDir day(bus.dayFolder());
    qsizetype lines = 0;
    for (const QString& name : day.entryList(QDir::Files)) {
        QFile file(day.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(SOH) && !content.contains(STX), qPrintable(name));
        // Only the units of the stream have files: noise and damage name nobody.
        QVERIFY2(name.startsWith(QLatin1String("Address")), qPrintable(name));
        const int unit = name.mid(7, 2).toInt();
        QVERIFY2(stream.texts.count(unit) == 1, qPrintable(name));
        const QString fault = checkUnitLog(stream.texts.at(unit).sent(), content);
        QVERIFY2(fault.isEmpty(), qPrintable(name + QStringLiteral(", ") + fault));
        lines += content.count("\r\n");
    }
    // Each reply lost on the way was told, with its unit.
    for (const auto& [unit, count] : stream.damaged) {
        const auto told = bus.lossesTold.find(unit);
        QVERIFY2(told != bus.lossesTold.end() && told->second >= count,
                 qPrintable(QStringLiteral("unit %1: %2 damaged replies, %3 losses told")
                                .arg(unit)
                                .arg(count)
                                .arg(told == bus.lossesTold.end() ? 0 : told->second)));
    }
    QVERIFY(lines > 300); // the stream did make lines, and damage
    QVERIFY(!stream.damaged.empty());
}

QTEST_GUILESS_MAIN(TestReplyInvariant)
#include "tst_replyinvariant.moc"
