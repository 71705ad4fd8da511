/*
 * Stands in for a USB serial adapter with a pseudo-terminal reached through a symlink, and checks
 * what the console does when that adapter is pulled in the middle of a reply and plugged back. The
 * Adapter plays the units, writing framed replies into the master end and reading the console's
 * polls from it. The test then checks the port panel text, the status lamps, the port notice, the
 * daily log files and the journal. The adapter must exist before the console is built, so the link
 * already points at a live terminal when the console opens it.
 */
#include "support/ConsoleFixture.h"
#include "support/SimulatedBusConsole.h"

#include "app/Console.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/StatusNotices.h"
#include "monitor/DailyLog.h"
#include "ui/Mdimain.h"
#include "ui/MonitorWindows.h"
#include "ui/StatusLamp.h"
#include "ui/frmStatus32.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace ControlChars;

namespace {

// The adapter's end of the bus: a pseudo-terminal whose slave the console
// opens through a stable link, as /dev/serial/by-id/... is.
class Adapter {
public:
    explicit Adapter(const QString& link) : m_link(link) { plugIn(); }
    ~Adapter() { pull(); }

    // A new terminal behind the same link name, as a replugged adapter gets.
    void plugIn()
    {
        // Both ends are put in raw mode so framing bytes and line ends pass through unchanged, and
        // the slave is closed because the console opens it again through the link.
        int slave = -1;
        char name[256] = {};
        QVERIFY(::openpty(&m_master, &slave, name, nullptr, nullptr) == 0);
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::close(slave);
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        // The new link is made under a temporary name and renamed over the old one, so the link
        // path is swapped in one step; the leftover is removed first because QFile::link fails on
        // an existing name.
        const QString temporary = m_link + QStringLiteral(".new");
        QFile::remove(temporary);
        QVERIFY(QFile::link(QString::fromLocal8Bit(name), temporary));
        QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(m_link).constData()) == 0);
    }
    // Pulled: the terminal goes away, the link stays dangling.
    void pull()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Reset to -1 so the destructor after an earlier pull does not close the descriptor twice.
        m_master = -1;
    }
    void write(const QByteArray& bytes) { QCOMPARE(::write(m_master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
    QByteArray read()
    {
        QByteArray bytes;
        char buffer[256];
        ssize_t n;
        // The master is non-blocking, so the loop ends as soon as nothing is waiting and returns
        // an empty array then.
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, int(n));
        return bytes;
    }

private:
    QString m_link;
    int m_master = -1;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker tells a file that was never created apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString logFile(int unit)
{
    return DailyLog::logRoot() + QLatin1Char('/') +
           QString::fromLatin1(dateText(QDate::currentDate())) + QStringLiteral("/Address") +
           QString::fromLatin1(addressText(unit)) + QStringLiteral(".txt");
}

QColor lamp(SimulatedBusConsole& bus, int unit)
{
    return bus.console.monitorWindows().statusPanel32()->shpStatus[unit]->color();
}

QByteArray reply(const char* address, const QByteArray& payload)
{
    // Frame as a unit replies: SOH, address, STX, payload, then the byte 'x' before ETX.
    return SOH + QByteArray(address) + STX + payload + 'x' + ETX;
}

QString portNotice(SimulatedBusConsole& bus)
{
    QString text;
    // The notice is read on the bus thread through onBus.
    bus.onBus([&] { text = bus.console.notices().notice(StatusNotices::Source::Port); });
    return text;
}

} // namespace

// The USB adapter pulled in the middle of a reply and plugged back.
class TestPortLoss : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pulledAdapterIsShownAndReopened();

private:
    QTemporaryDir m_dir;
};

void TestPortLoss::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestPortLoss::pulledAdapterIsShownAndReopened()
{
    const QString link = m_dir.filePath(QStringLiteral("usb-adapter"));
    Adapter adapter(link);
    SimulatedBusConsole bus(link);
    Mdimain* main = bus.console.mainWindow();
    QCOMPARE(main->portPanelText(), QStringLiteral("Com 1 : 19200,n,8,1 "));
    adapter.write(reply("07", "seven\r\n"));
    adapter.write(reply("09", QByteArray(1, ESC) + "[1aFIRE\r\n"));
    QTRY_COMPARE(lamp(bus, 7), QColor(0, 255, 0));
    QTRY_COMPARE(lamp(bus, 9), QColor(0, 0, 255));

    // A reply cut by the pull.
    adapter.write(SOH + QByteArray("05") + STX + "unit 05 li");
    QTest::qWait(100);
    adapter.pull();

    QTRY_COMPARE_WITH_TIMEOUT(main->portPanelText(), QStringLiteral(" Not Connect "), 3000);
    QVERIFY2(portNotice(bus).startsWith("Port lost: "), qPrintable(portNotice(bus)));
    QTRY_COMPARE(lamp(bus, 7), QColor(255, 0, 0));
    QCOMPARE(lamp(bus, 9), QColor(0, 0, 255)); // an alarm is never hidden
    QTest::qWait(1500); // reopening fails while the adapter is out

    adapter.plugIn();
    // Timing starts at the replug, and the panel must show the port again within 2000 ms.
    QElapsedTimer back;
    back.start();
    QTRY_COMPARE_WITH_TIMEOUT(main->portPanelText(), QStringLiteral("Com 1 : 19200,n,8,1 "), 5000);
    QVERIFY2(back.elapsed() <= 2000, qPrintable(QString::number(back.elapsed())));
    QVERIFY(portNotice(bus).isEmpty());

    // Polling resumes, and the next unit's reply is its own.
    QByteArray polls;
    // Reads are accumulated because the poll bytes may arrive across several reads.
    QTRY_VERIFY_WITH_TIMEOUT((polls += adapter.read()).contains(QByteArray(1, ENQ) + ETX), 3000);
    adapter.write(reply("01", "unit 01 line 1\r\n"));
    QTRY_COMPARE(readFile(logFile(1)), QByteArray("unit 01 line 1\r\n"));
    // The cut reply from unit 05 must not reach a log file.
    QCOMPARE(readFile(logFile(5)), QByteArray("<missing>"));

    const QByteArray journal = readFile(QFileInfo(logFile(1)).path() + QStringLiteral("/Journal.txt"));
    QVERIFY2(journal.contains(" Port lost: ") && journal.contains(" Port reopened\r\n"),
             journal.constData());
}

QTEST_MAIN(TestPortLoss)
#include "tst_portloss.moc"
