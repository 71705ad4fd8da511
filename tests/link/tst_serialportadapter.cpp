/*
 * Tests QtSerialPortAdapter against a pseudo-terminal pair. init opens a fresh pair before each
 * test and cleanup closes both ends, and init stores the slave's path as COM2 in a settings store
 * kept under a temporary XDG_CONFIG_HOME. Tests open the adapter by its COM number and act on the
 * master end directly: they check that Send events wait for the wire time, that a frame goes out
 * in one write, and that each received byte raises one Receive event. Error texts are checked to
 * name the setting and the device, with PortLockHolder's lock-file parsing and a separate
 * tavrix-logger process covering ports held elsewhere.
 */
#include "link/port/PortLockHolder.h"
#include "link/port/QtSerialPortAdapter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include "link/SettingsStore.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The real port over a pseudo-terminal: the test holds the other end.
class TestSerialPortAdapter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensStoredDevice();
    void missingDeviceReportsItsError();
    void openFailuresNameSettingAndDevice_data();
    void openFailuresNameSettingAndDevice();
    void unreadableSettingsFileIsFound();
    void lockFileTextsAreRead_data();
    void lockFileTextsAreRead();
    void holderInAnotherProcessIsNamed();
    void secondOpenRefusedWhileHeld();
    void sendEventOnlyAfterWireTime();
    void frameGoesInOneWriteWithOneSendEvent();
    void refusedRtsKeepsPortUsable();
    void oneReceiveEventPerByte();
    void closedPortRefusesOutput();

private:
    QByteArray readPeer(int count);

    QTemporaryDir m_dir;
    // Both descriptors stay -1 until init opens the pair.
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

void TestSerialPortAdapter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // This is set before any SettingsStore is made, so every store in these tests reads and writes
    // a file inside m_dir.
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
}

void TestSerialPortAdapter::init()
{
    // openpty writes the slave's device path into this buffer.
    char name[256] = {};
    QCOMPARE(::openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    // Raw mode turns off echo and byte translation in the line discipline, so bytes pass unchanged
    // between the adapter and the test's reads.
    termios raw{};
    ::tcgetattr(m_master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_master, TCSANOW, &raw);
    m_slavePath = QString::fromLocal8Bit(name);
    SettingsStore settings;
    // The path is stored again in each init because every test gets a new pair with a new path.
    settings.setValue(QStringLiteral("Ports/COM2"), m_slavePath);
}

void TestSerialPortAdapter::cleanup()
{
    ::close(m_slave);
    ::close(m_master);
}

QByteArray TestSerialPortAdapter::readPeer(int count)
{
    QByteArray bytes;
    QElapsedTimer waited;
    waited.start();
    ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    while (bytes.size() < count && waited.elapsed() < 2000) {
        char buffer[64];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else
            QTest::qWait(1);
    }
    return bytes;
}

void TestSerialPortAdapter::opensStoredDevice()
{
    QCOMPARE(QtSerialPortAdapter::devicePath(2), m_slavePath);
    // Tests run in the declared order, so COM3 has not been stored yet here and falls back to
    // /dev/ttyS2.
    QCOMPARE(QtSerialPortAdapter::devicePath(3), QStringLiteral("/dev/ttyS2"));
    QtSerialPortAdapter port;
    port.setCommPort(2);
    // "19200,n,8,1" means 19200 baud, no parity, 8 data bits and 1 stop bit.
    port.setSettings("19200,n,8,1");
    QVERIFY(port.setPortOpen(true));
    QVERIFY(port.portOpen());
    QVERIFY(port.setPortOpen(false));
    QVERIFY(!port.portOpen());
    QVERIFY(port.setPortOpen(false)); // closing a closed port is harmless
}

void TestSerialPortAdapter::missingDeviceReportsItsError()
{
    SettingsStore().setValue(QStringLiteral("Ports/COM4"), m_dir.filePath(QStringLiteral("no-such-tty")));
    QtSerialPortAdapter port;
    port.setCommPort(4);
    QVERIFY(!port.setPortOpen(true));
    QVERIFY(!port.portOpen());
    QVERIFY(!port.errorText().isEmpty());
}

void TestSerialPortAdapter::openFailuresNameSettingAndDevice_data()
{
    QTest::addColumn<QString>("stored");   // COM3's value; "<pty>" is the test's terminal
    QTest::addColumn<QString>("device");   // the device the message must name
    QTest::addColumn<QString>("reason");   // a part of the reason, or empty for any
    const QString missing = m_dir.filePath(QStringLiteral("no-such-tty"));
    QTest::newRow("missing path") << missing << missing << QString();
    QTest::newRow("a directory") << m_dir.path() << m_dir.path() << QString();
    QTest::newRow("not a terminal") << "/dev/null" << "/dev/null" << QString();
    // A value of blanks only counts as unset, so the default device for COM3 is the one named.
    QTest::newRow("empty value: the default device") << "  " << "/dev/ttyS2" << QString();
    // This program holds the port itself here: its lock file names it.
    QTest::newRow("held by another program")
        << "<pty>" << "<pty>"
        << QStringLiteral("in use by %1 (process %2)")
               .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
               .arg(QCoreApplication::applicationPid());
}

void TestSerialPortAdapter::openFailuresNameSettingAndDevice()
{
    QFETCH(QString, stored);
    QFETCH(QString, device);
    QFETCH(QString, reason);
    // The data function runs before init makes this row's pair, so the placeholder is replaced
    // only here, with the current path.
    stored.replace(QStringLiteral("<pty>"), m_slavePath);
    device.replace(QStringLiteral("<pty>"), m_slavePath);
    SettingsStore().setValue(QStringLiteral("Ports/COM3"), stored);
    QtSerialPortAdapter holder; // another program's port, for the last row
    holder.setCommPort(3);
    // The holder opens the port only in the row that expects a reason; the other rows fail on the
    // device itself.
    if (!reason.isEmpty())
        QVERIFY(holder.setPortOpen(true));

    QtSerialPortAdapter port;
    port.setCommPort(3);
    QVERIFY(!port.setPortOpen(true));
    // For example, the "not a terminal" row must start with "COM3 = /dev/null: " and then carry
    // some reason after it.
    const QString prefix = QStringLiteral("COM3 = ") + device + QStringLiteral(": ");
    QVERIFY2(port.errorText().startsWith(prefix), qPrintable(port.errorText()));
    QVERIFY(port.errorText().size() > prefix.size());
    QVERIFY2(port.errorText().contains(reason), qPrintable(port.errorText()));
    // A port in use is no matter of the user's rights.
    if (reason.startsWith(QStringLiteral("in use")))
        QVERIFY2(!port.errorText().contains(QStringLiteral("ermission")),
                 qPrintable(port.errorText()));
}

void TestSerialPortAdapter::lockFileTextsAreRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid"); // 0: no holder can be read
    QTest::addColumn<QString>("program");
    // The uucp style writes the pid right-aligned in ten columns: six blanks, then "4242".
    QTest::newRow("uucp: ten columns") << QByteArray("      4242\n") << qint64(4242) << QString();
    QTest::newRow("QSerialPort: pid, program, host")
        << QByteArray("4242\ntavrix-logger\nbench\n") << qint64(4242)
        << QStringLiteral("tavrix-logger");
    QTest::newRow("no line end") << QByteArray("17") << qint64(17) << QString();
    QTest::newRow("empty") << QByteArray() << qint64(0) << QString();
    QTest::newRow("words") << QByteArray("minicom\n") << qint64(0) << QString();
    QTest::newRow("binary pid of old lockers") << QByteArray("\x92\x10\0\0", 4) << qint64(0)
                                                << QString();
    QTest::newRow("negative") << QByteArray("-5\n") << qint64(0) << QString();
}

void TestSerialPortAdapter::lockFileTextsAreRead()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, pid);
    qint64 readPid = 0;
    QString program;
    // parse returns true exactly when a positive pid was read; the rows whose pid is 0 must be
    // rejected.
    QCOMPARE(PortLockHolder::parse(content, &readPid, &program), pid != 0);
    QCOMPARE(readPid, pid);
    QTEST(program, "program");
}

// Another program holds the port: its name and process id are in the message,
// as its lock file tells them.
void TestSerialPortAdapter::holderInAnotherProcessIsNamed()
{
    const QString binDir = qEnvironmentVariable("TAVRIX_BIN_DIR");
    QVERIFY2(!binDir.isEmpty(), "TAVRIX_BIN_DIR names the build folder");
    // The logger inherits this environment, so its data goes under the temporary folder.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    QProcess logger;
    logger.start(binDir + QStringLiteral("/src/tavrix-logger"),
                 {QStringLiteral("--device"), m_slavePath});
    QVERIFY(logger.waitForStarted(5000));

    SettingsStore().setValue(QStringLiteral("Ports/COM3"), m_slavePath);
    QtSerialPortAdapter port;
    port.setCommPort(3);
    const QString expected = QStringLiteral("COM3 = %1: in use by tavrix-logger (process %2)")
                                 .arg(m_slavePath)
                                 .arg(logger.processId());
    // The logger has taken the port once its lock file is there.
    QTRY_VERIFY_WITH_TIMEOUT(!PortLockHolder::describe(m_slavePath).isEmpty(), 10000);
    QVERIFY(!port.setPortOpen(true));
    QCOMPARE(port.errorText(), expected);

    logger.terminate();
    QVERIFY(logger.waitForFinished(5000));
    // The port opens once the logger has ended; the error text is printed if it does not.
    QVERIFY2(port.setPortOpen(true), qPrintable(port.errorText()));
}

// While the console holds the port, a program that opens the device without
// looking for a lock file (a terminal program, cat) is refused; once it is
// closed, the same program opens it.
void TestSerialPortAdapter::secondOpenRefusedWhileHeld()
{
    // The driver lets root open an exclusive terminal all the same: as root,
    // the other program runs as nobody, and the terminal is opened to everyone
    // so that only the exclusive use can stop it.
    const bool root = ::geteuid() == 0;
    // With the terminal open to everyone, only the exclusive use set by the open port can refuse
    // nobody.
    if (root)
        QCOMPARE(::chmod(QFile::encodeName(m_slavePath).constData(), 0666), 0);
    const auto otherProgramOpens = [&] {
        QStringList command;
        // setpriv sets the real and effective user and group to 65534 and drops the extra groups
        // before running the shell.
        if (root)
            command << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534")
                    << QStringLiteral("--regid=65534") << QStringLiteral("--clear-groups");
        // The shell opens the path passed as $0 for reading and writing on descriptor 3. A refusal
        // makes it exit non-zero with the system's message on stderr.
        command << QStringLiteral("sh") << QStringLiteral("-c")
                << QStringLiteral("exec 3<>\"$0\"") << m_slavePath;
        QProcess opener;
        // The first list entry is the program; the rest are its arguments.
        opener.start(command.takeFirst(), command);
        if (!opener.waitForFinished(5000))
            return QStringLiteral("did not finish");
        return opener.exitCode() == 0 ? QString()
                                      : QString::fromLocal8Bit(opener.readAllStandardError());
    };

    QtSerialPortAdapter port;
    port.setCommPort(2);
    QVERIFY(port.setPortOpen(true));
    const QString refused = otherProgramOpens();
    QVERIFY2(refused.contains(QStringLiteral("busy"), Qt::CaseInsensitive), qPrintable(refused));
    QVERIFY(port.setPortOpen(false));
    QCOMPARE(otherProgramOpens(), QString());
}

void TestSerialPortAdapter::unreadableSettingsFileIsFound()
{
    // sync writes the store to disk so that the file exists and holds the COM2 entry before it is
    // read back.
    SettingsStore().sync();
    QCOMPARE(QtSerialPortAdapter::unreadableSettingsFile(), QString());
    const QString path = SettingsStore().fileName();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    QByteArray junk;
    // The byte values run from 1 to 251, so the file holds no NUL. Replacing every '[' and '='
    // leaves no section header and no key, and the adapter must still name the file.
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) % 251 + 1);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(junk.replace('[', 'x').replace('=', 'y'));
    file.close();
    QCOMPARE(QtSerialPortAdapter::unreadableSettingsFile(), path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The saved content is written back so that later tests keep their settings.
    file.write(good);
}

void TestSerialPortAdapter::sendEventOnlyAfterWireTime()
{
    QtSerialPortAdapter port;
    port.setCommPort(2);
    port.setSettings("19200,n,8,1");
    QVERIFY(port.setPortOpen(true));
    QSignalSpy events(&port, &SerialPort::onComm);

    // A pseudo-terminal takes every byte at once; the event must still wait
    // for the byte's time on a 19200-baud wire (10 bits, about 521 us).
    QElapsedTimer sent;
    sent.start();
    QVERIFY(port.output('\x01'));
    QVERIFY(events.wait(1000));
    // At 19200 baud, 10 bits take about 520.8 us, so 520000 ns is just under one character's time.
    QVERIFY2(sent.nsecsElapsed() >= 520000, qPrintable(QString::number(sent.nsecsElapsed())));
    QCOMPARE(port.commEvent(), int(SerialPort::Send));
    QCOMPARE(readPeer(1), QByteArray("\x01"));
}

void TestSerialPortAdapter::frameGoesInOneWriteWithOneSendEvent()
{
    QtSerialPortAdapter port;
    port.setCommPort(2);
    port.setSettings("19200,n,8,1");
    QVERIFY(port.setPortOpen(true));
    QSignalSpy events(&port, &SerialPort::onComm);
    // The literal is split after "\x01" so that "05" stays two characters and is not read as part
    // of the hex escape. That gives 6 bytes: 01, '0', '5', 02, 05, 03.
    const QByteArray frame("\x01" "05\x02\x05\x03", 6);

    QElapsedTimer sent;
    sent.start();
    QVERIFY(port.outputFrame(frame));
    QVERIFY(events.wait(1000));
    // Not before the whole frame's time on the wire: 6 characters of 521 us.
    QVERIFY2(sent.nsecsElapsed() >= 6 * 520000, qPrintable(QString::number(sent.nsecsElapsed())));
    QCOMPARE(port.commEvent(), int(SerialPort::Send));
    // The units' side finds the whole frame in one read.
    char buffer[64];
    // A blocking read on the master returns all 6 bytes in one call because the adapter wrote them
    // in one write.
    QCOMPARE(::read(m_master, buffer, sizeof buffer), ssize_t(frame.size()));
    QCOMPARE(QByteArray(buffer, frame.size()), frame);
    // The 20 ms wait lets any further Send event arrive, which the count of 1 must rule out.
    QTest::qWait(20);
    QCOMPARE(events.count(), 1);
}

void TestSerialPortAdapter::refusedRtsKeepsPortUsable()
{
    QtSerialPortAdapter port;
    port.setCommPort(2);
    port.setSettings("19200,n,8,1");
    QVERIFY(port.setPortOpen(true));
    // The refused RTS change must leave the port open and able to send.
    port.setRTSEnable(false); // a pseudo-terminal has no RTS line
    port.setRTSEnable(true);
    QVERIFY(port.portOpen());
    QSignalSpy events(&port, &SerialPort::onComm);
    QVERIFY(port.output('A'));
    QVERIFY(events.wait(1000));
    QCOMPARE(readPeer(1), QByteArray("A"));
}

void TestSerialPortAdapter::oneReceiveEventPerByte()
{
    QtSerialPortAdapter port;
    port.setCommPort(2);
    port.setSettings("19200,n,8,1");
    QVERIFY(port.setPortOpen(true));
    QByteArray received;
    int receiveEvents = 0;
    connect(&port, &SerialPort::onComm, this, [&] {
        if (port.commEvent() == SerialPort::Receive) {
            ++receiveEvents;
            received += port.input();
        }
    });
    // The reply is 7 bytes, including a blank before the final 03, so 7 Receive events are
    // expected.
    const QByteArray reply("\x01" "05\x02\x15 \x03", 7);
    QCOMPARE(::write(m_master, reply.constData(), reply.size()), ssize_t(reply.size()));
    QTRY_COMPARE(received, reply);
    QCOMPARE(receiveEvents, reply.size());
    // Each event's input() took its byte, so nothing is left to read.
    QVERIFY(port.input().isEmpty());
}

void TestSerialPortAdapter::closedPortRefusesOutput()
{
    QtSerialPortAdapter port;
    QSignalSpy events(&port, &SerialPort::onComm);
    // The port was never opened, so output fails, and no event follows within the 20 ms wait.
    QVERIFY(!port.output('A'));
    QTest::qWait(20);
    QCOMPARE(events.count(), 0);
}

QTEST_GUILESS_MAIN(TestSerialPortAdapter)
#include "tst_serialportadapter.moc"
