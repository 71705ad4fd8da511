/*
 * Runs the whole console over the real serial port adapter against a peer on the master side of a
 * pseudo-terminal, whose slave path is stored as the COM1 setting. The peer records every byte
 * written, splits the stream at each ETX and answers addressed enquiries; unit 05 gets one line to
 * tell. The test checks that the wire begins with the unaddressed enquiry and then the enquiries
 * to 01 to 06, and that unit 05's line lands in its daily log file. initTestCase must run first,
 * since it points config and data locations into a temporary directory.
 */
#include "link/SettingsStore.h"
#include "support/BusWait.h"
#include "support/FakeClock.h"
#include "support/RecordingBeeper.h"
#include "support/RecordingPrompter.h"

#include "app/Console.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/port/QtSerialPortAdapter.h"
#include "monitor/DailyLog.h"
#include "ui/frmSetting.h"

#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace ControlChars;

namespace {

// The units' end of the bus on the master side of a pseudo-terminal: records
// every byte the console puts on the wire and answers each enquiry. Unit 05
// has one line to tell; every other addressed unit has nothing to report.
class EnquiryAnsweringPeer : public QObject {
public:
    // The descriptor stays owned by the caller and must stay open while the notifier lives; the
    // test closes it only after the peer is destroyed.
    explicit EnquiryAnsweringPeer(int masterFd)
        : m_fd(masterFd), m_notifier(masterFd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readWire(); });
    }

    QByteArray wire;
    int writeFailures = 0;

private:
    void readWire()
    {
        char buffer[256];
        // The master is non-blocking, so a wake-up with nothing to read returns at once instead of
        // stalling the event loop.
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        wire.append(buffer, got);
        m_pending.append(buffer, got);
        // Answers every complete enquiry in one read and keeps a trailing partial frame for the
        // next read: for example, two ETX-ended frames followed by "ab" give two answers and leave
        // "ab" pending.
        for (qsizetype end = m_pending.indexOf(ETX); end >= 0; end = m_pending.indexOf(ETX)) {
            answer(m_pending.left(end + 1));
            m_pending.remove(0, end + 1);
        }
    }

    void answer(const QByteArray& enquiry)
    {
        if (!enquiry.startsWith(SOH) || enquiry.size() != 6)
            return; // the first enquiry carries no address: nobody answers it
        // Bytes 1 and 2 of an answered enquiry are the two address characters.
        const QByteArray address = enquiry.mid(1, 2);
        QByteArray payload(1, NAK);
        // m_toldLine limits the line to the first poll of 05; every later poll of 05 gets NAK like
        // the other units.
        if (address == "05" && !m_toldLine) {
            payload = "Door 3 open\r\n";
            m_toldLine = true;
        }
        const QByteArray reply = BusFrame::build(address, payload + 'x');
        // A short or failed write is counted instead of failing inside the slot; the test requires
        // zero failures at the end.
        if (::write(m_fd, reply.constData(), size_t(reply.size())) != reply.size())
            ++writeFailures;
    }

    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    bool m_toldLine = false;
};

} // namespace

// The console's own wiring over the real port adapter, against a peer on a
// pseudo-terminal: enquiries on the wire and a unit's line in the day's file.
class TestPollingOnPty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pollsAndLogsThroughRealPort();

private:
    QTemporaryDir m_dir;
};

void TestPollingOnPty::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestPollingOnPty::pollsAndLogsThroughRealPort()
{
    int master = -1, slave = -1;
    char slaveName[256] = {};
    QVERIFY(::openpty(&master, &slave, slaveName, nullptr, nullptr) == 0);
    termios raw{};
    QVERIFY(::tcgetattr(slave, &raw) == 0);
    ::cfmakeraw(&raw);
    QVERIFY(::tcsetattr(slave, TCSANOW, &raw) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    {
        // The store is destroyed before the console is built.
        SettingsStore settings;
        settings.setValue(QStringLiteral("Ports/COM1"), QString::fromLocal8Bit(slaveName));
    }

    {
        // Declared in this order so the console is destroyed before the port and the peer, and all
        // of them before the descriptors are closed.
        EnquiryAnsweringPeer peer(master);
        RecordingPrompter prompter;
        QtSerialPortAdapter port;
        RecordingBeeper beeper;
        FakeClock clock;
        Console console(EditionProfile::Full, prompter, port, beeper, clock);
        console.start();
        // Confirming the settings dialog opens the port. An empty prompt list means no error
        // dialog came up; if one did, the port's error text is printed.
        console.settingsWindow()->cmbOK_SR->click();
        settle(console);
        QVERIFY2(prompter.prompts.isEmpty(), qPrintable(port.errorText()));
        bool open = false;
        runOnBus(console, [&] { open = port.portOpen(); });
        QVERIFY(open);

        // No address first, then 01, 02, ...: seven enquiries reach unit 05 and beyond.
        QByteArray expected = BusFrame::build(QByteArray(), BusFrame::pollEnquiry);
        for (int address = 1; address <= 6; ++address)
            expected += BusFrame::build(addressText(address), BusFrame::pollEnquiry);
        // QTRY keeps the event loop running, which lets the notifier deliver the console's bytes
        // to the peer.
        QTRY_VERIFY_WITH_TIMEOUT(peer.wire.size() >= expected.size(), 10000);
        QCOMPARE(peer.wire.left(10).toHex(' '), QByteArray("01 02 05 03 01 30 31 02 05 03"));
        QCOMPARE(peer.wire.left(expected.size()).toHex(' '), expected.toHex(' '));

        QFile log(console.dailyLog().dayFolder("01-31-2024") + QStringLiteral("/Address05.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(log.exists() && log.size() > 0, 10000);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Exactly one line proves that the later NAK replies from 05 added nothing to the file.
        QCOMPARE(log.readAll(), QByteArray("Door 3 open\r\n"));
        QCOMPARE(peer.writeFailures, 0);
    }
    ::close(slave);
    ::close(master);
}

// The widget click needs a full application object, which QTEST_MAIN creates.
QTEST_MAIN(TestPollingOnPty)
#include "tst_pollingonpty.moc"
