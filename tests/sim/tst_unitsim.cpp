// The simulator seen from the bus master's side: started as a program, its
// link opened as a raw terminal, frames written and answers read back.

#include "link/ControlChars.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The test plays the bus master: the console's own names for the bytes.
using namespace ControlChars;

QByteArray frame(const QByteArray& address, const QByteArray& payload) {
    return SOH + address + STX + payload + ETX;
}

QString simulatorPath() {
    const QString binDir = qEnvironmentVariable("TAVRIX_BIN_DIR");
    if (!binDir.isEmpty())
        return binDir + "/sim/tavrix-unitsim";
    return QCoreApplication::applicationDirPath() + "/../sim/tavrix-unitsim";
}

} // namespace

class tst_UnitSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unaddressedEnquiryGetsNoAnswer();
    void enquiry_data();
    void enquiry();
    void traceRecordsEachFrame();
    void textLineArrivesInPieces();
    void clockSetThenRead_data();
    void clockSetThenRead();
    void scriptClockStartsAtTheFirstEnquiry();
    void replayRefusesWhatHoldsNoReply_data();
    void replayRefusesWhatHoldsNoReply();

private:
    // Writes a frame and reads for up to waitMs, stopping early after an ETX
    // when a framed answer is expected.
    QByteArray exchange(const QByteArray& bytes, int waitMs, bool stopAtEtx);
    QByteArray readFor(int waitMs, bool stopAtEtx);

    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_link;
    int m_fd = -1;
};

void tst_UnitSim::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString program = simulatorPath();
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is not built"));
    m_link = m_dir.filePath("ttyBUS");
    m_sim.setProgram(program);
    m_sim.setArguments({"--link", m_link, "--units", "5,9", "--silent", "7", "--line-every", "0.3",
                        "--seed", "3", "--trace", m_dir.filePath("trace.txt")});
    m_sim.start();
    QVERIFY(m_sim.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    while (!m_sim.canReadLine() && waited.elapsed() < 5000)
        m_sim.waitForReadyRead(100);
    QCOMPARE(QString::fromLocal8Bit(m_sim.readLine()).trimmed(), m_link);

    m_fd = ::open(m_link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY2(m_fd >= 0, "cannot open the link");
    termios t{};
    QCOMPARE(tcgetattr(m_fd, &t), 0);
    cfmakeraw(&t);
    QCOMPARE(tcsetattr(m_fd, TCSANOW, &t), 0);
}

void tst_UnitSim::cleanupTestCase() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_sim.terminate();
    QVERIFY(m_sim.waitForFinished(5000));
    QCOMPARE(m_sim.exitCode(), 0);
    QVERIFY2(!QFileInfo(m_link).isSymLink(), "the link outlived the simulator");
}

QByteArray tst_UnitSim::readFor(int waitMs, bool stopAtEtx) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, int(n));
        if (stopAtEtx && got.contains(ETX))
            break;
    }
    return got;
}

QByteArray tst_UnitSim::exchange(const QByteArray& bytes, int waitMs, bool stopAtEtx) {
    readFor(150, false); // nothing stale (a late answer on a busy machine) may count as the answer
    if (::write(m_fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        return "write failed";
    return readFor(waitMs, stopAtEtx);
}

void tst_UnitSim::unaddressedEnquiryGetsNoAnswer() {
    QCOMPARE(exchange(QByteArray("\x01\x02\x05\x03", 4), 100, false), QByteArray());
}

void tst_UnitSim::enquiry_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("answers");
    QTest::newRow("unit 05 on the bus") << QByteArray("05") << true;
    QTest::newRow("no unit 06") << QByteArray("06") << false;
    QTest::newRow("unit 07 silent") << QByteArray("07") << false;
    QTest::newRow("one digit 5") << QByteArray("5") << false;
}

// A reply is SOH, the address, STX, a payload (NAK, or text without ETX), one
// trailing byte and ETX.
void tst_UnitSim::enquiry() {
    QFETCH(QByteArray, address);
    QFETCH(bool, answers);
    const QByteArray reply = exchange(frame(address, QByteArray(1, ENQ)), answers ? 1000 : 100,
                                      answers);
    if (!answers) {
        QCOMPARE(reply, QByteArray());
        return;
    }
    QVERIFY2(reply.size() >= 6, reply.toHex(' ').constData());
    QCOMPARE(reply.left(4), SOH + address + STX);
    QCOMPARE(reply.back(), ETX);
    QCOMPARE(reply.count(ETX), 1);
    const QByteArray payload = reply.mid(4, reply.size() - 6);
    QVERIFY(!payload.isEmpty());
    if (payload.startsWith(NAK))
        QCOMPARE(payload.size(), 1);
}

// Other tests read the RX lines of the trace to check the console's enquiries.
void tst_UnitSim::traceRecordsEachFrame() {
    QFile trace(m_dir.filePath("trace.txt"));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(trace.readAll());
    const auto rx = [&text](const QString& rest) {
        const QRegularExpression line("^ *\\d+\\.\\d{3} RX 01 " + QRegularExpression::escape(rest) +
                                          "$",
                                      QRegularExpression::MultilineOption);
        return line.match(text).hasMatch();
    };
    QVERIFY(rx("'' 02 05 03  poll (unaddressed)"));
    QVERIFY(rx("'05' 02 05 03  poll 05"));
    QVERIFY(rx("'06' 02 05 03  poll 06 (no unit)"));
    QVERIFY(rx("'07' 02 05 03  poll 07 (silent)"));
    QVERIFY(rx("'5' 02 05 03  poll 5 (no unit)"));
}

// With pieces of 1 to 12 bytes a counted line of some 20 characters needs
// several replies; the pieces joined give the line and its CR LF. Unit 09 is
// asked here only, so its first line arrives whole.
void tst_UnitSim::textLineArrivesInPieces() {
    QByteArray text;
    int pieces = 0;
    for (int i = 0; i < 100 && !text.contains("\r\n"); ++i) {
        const QByteArray reply = exchange(frame("09", QByteArray(1, ENQ)), 1000, true);
        QVERIFY(reply.startsWith(SOH + QByteArray("09") + STX) && reply.endsWith(ETX));
        const QByteArray payload = reply.mid(4, reply.size() - 6);
        if (payload.startsWith(NAK))
            continue;
        text += payload;
        ++pieces;
    }
    // The last piece may already hold the start of the next line.
    const int end = int(text.indexOf("\r\n"));
    QVERIFY2(end > 0, text.constData());
    QVERIFY(pieces >= 2);
    const QRegularExpression line("^\\d\\d:\\d\\d:\\d\\d UNIT 09 LINE 1$");
    QVERIFY2(line.match(QString::fromLatin1(text.left(end))).hasMatch(), text.constData());
}

void tst_UnitSim::clockSetThenRead_data() {
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<QByteArray>("bcd"); // day month year hour minute, then the second
    QTest::newRow("9 March 2024") << QByteArray("090324140530")
                                  << QByteArray("\x09\x03\x24\x14\x05\x30", 6);
    QTest::newRow("new year's eve") << QByteArray("311299235930")
                                    << QByteArray("\x31\x12\x99\x23\x59\x30", 6);
    QTest::newRow("leap day, midnight") << QByteArray("290224000030")
                                        << QByteArray("\x29\x02\x24\x00\x00\x30", 6);
}

// The set has no answer; the read answers ESC "[TD" and six BCD bytes, bare.
void tst_UnitSim::clockSetThenRead() {
    QFETCH(QByteArray, digits);
    QFETCH(QByteArray, bcd);
    QCOMPARE(exchange(frame("05", "<SETTIME" + digits), 100, false), QByteArray());
    QByteArray reply = exchange(frame("05", "<READTIME"), 300, false);
    QCOMPARE(reply.size(), 10);
    QCOMPARE(reply.left(4), ESC + QByteArray("[TD"));
    QCOMPARE(reply.mid(4, 5), bcd.left(5));
    const char second = reply.at(9);
    QVERIFY(second == 0x30 || second == 0x31);
}

// A console that opens the port late still sees the script from its start:
// an alarm due 1 s into the script has not come 1.5 s after the simulator
// started, as long as nobody polled, and comes 1 s after the first enquiry.
void tst_UnitSim::scriptClockStartsAtTheFirstEnquiry() {
    QTemporaryDir dir;
    QProcess sim;
    const QString link = dir.filePath("ttyBUS");
    QFile script(dir.filePath("bus.script"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("unit 5\nalarm 5 at 1 for 60 'FIRE'\n");
    script.close();
    sim.start(simulatorPath(), {"--link", link, "--script", script.fileName()});
    QVERIFY(sim.waitForStarted(5000));
    while (!sim.canReadLine())
        QVERIFY(sim.waitForReadyRead(5000));
    const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    const auto poll05 = [fd] {
        const QByteArray enquiry = frame("05", QByteArray(1, ENQ));
        if (::write(fd, enquiry.constData(), size_t(enquiry.size())) != enquiry.size())
            return QByteArray("write failed");
        QByteArray got;
        QElapsedTimer waited;
        waited.start();
        while (!got.contains(ETX) && waited.elapsed() < 2000) {
            pollfd p{fd, POLLIN, 0};
            char buffer[256];
            if (::poll(&p, 1, 5) > 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, int(n));
            }
        }
        return got;
    };
    const QByteArray alarm = QByteArray(1, ESC) + "[1a";

    QTest::qWait(1500);
    const QByteArray first = poll05();
    QVERIFY2(first.contains(NAK) && !first.contains(alarm), first.toHex(' ').constData());
    QTest::qWait(1200);
    QByteArray later;
    for (int i = 0; i < 20 && !later.contains(alarm); ++i)
        later += poll05();
    QVERIFY2(later.contains(alarm), later.toHex(' ').constData());
    ::close(fd);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

// A trace to replay is read as it plays: a file that is none is refused with
// a message at the start, whatever its size, and never aborts the simulator.
void tst_UnitSim::replayRefusesWhatHoldsNoReply_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content"); // written to `path` unless it is a device
    QTest::addColumn<QByteArray>("message");
    // A device, a FIFO without a writer, a folder: no trace to seek in, refused before the open.
    QTest::newRow("endless zero bytes") << "/dev/zero" << QByteArray()
                                        << QByteArray("it is not a regular file but a device");
    const QString fifo = m_dir.filePath("fifo.trace");
    QFile::remove(fifo);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("FIFO without a writer") << fifo << QByteArray()
                                           << QByteArray("it is not a regular file but a FIFO");
    QTest::newRow("folder") << m_dir.path() << QByteArray()
                            << QByteArray("it is not a regular file but a folder");
    QTest::newRow("a line past the bound") << m_dir.filePath("long.trace")
                                           << QByteArray((1 << 20) + 16, '0')
                                           << QByteArray("a line longer than 1048576 bytes: not a trace");
    QTest::newRow("empty trace") << m_dir.filePath("empty.trace") << QByteArray()
                                 << QByteArray("it holds no reply of a unit");
    QTest::newRow("master frames only")
        << m_dir.filePath("master.trace") << QByteArray("# link x\n  0.100 RX 01 '05' 02 05 03  poll 05\n")
        << QByteArray("it holds no reply of a unit");
    QTest::newRow("bad line") << m_dir.filePath("bad.trace")
                              << QByteArray("  1.000 TX '05' nak\nnonsense\n")
                              << QByteArray("line 2: no time in front of the line");
}

void tst_UnitSim::replayRefusesWhatHoldsNoReply() {
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    if (!path.startsWith("/dev/") && !QFileInfo::exists(path)) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QProcess sim;
    sim.start(simulatorPath(), {"--link", m_dir.filePath("ttyREPLAY"), "--replay", path});
    QVERIFY(sim.waitForFinished(20000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QFETCH(QByteArray, message);
    const QByteArray said = sim.readAllStandardError();
    QVERIFY2(said.contains("cannot replay " + path.toUtf8() + ": " + message), said.constData());
}

QTEST_MAIN(tst_UnitSim)
#include "tst_unitsim.moc"
