#include "link/port/QtSerialPortAdapter.h"

#include <QElapsedTimer>
#include "link/SettingsStore.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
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
    void sendEventOnlyAfterWireTime();
    void frameGoesInOneWriteWithOneSendEvent();
    void refusedRtsKeepsPortUsable();
    void oneReceiveEventPerByte();
    void closedPortRefusesOutput();

private:
    QByteArray readPeer(int count);

    QTemporaryDir m_dir;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

void TestSerialPortAdapter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
}

void TestSerialPortAdapter::init()
{
    char name[256] = {};
    QCOMPARE(::openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(m_master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_master, TCSANOW, &raw);
    m_slavePath = QString::fromLocal8Bit(name);
    SettingsStore settings;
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
    QCOMPARE(QtSerialPortAdapter::devicePath(3), QStringLiteral("/dev/ttyS2"));
    QtSerialPortAdapter port;
    port.setCommPort(2);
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
    QTest::newRow("empty value: the default device") << "  " << "/dev/ttyS2" << QString();
    QTest::newRow("held by another program") << "<pty>" << "<pty>"
                                             << "in use by another program";
}

void TestSerialPortAdapter::openFailuresNameSettingAndDevice()
{
    QFETCH(QString, stored);
    QFETCH(QString, device);
    QFETCH(QString, reason);
    stored.replace(QStringLiteral("<pty>"), m_slavePath);
    device.replace(QStringLiteral("<pty>"), m_slavePath);
    SettingsStore().setValue(QStringLiteral("Ports/COM3"), stored);
    QtSerialPortAdapter holder; // another program's port, for the last row
    holder.setCommPort(3);
    if (!reason.isEmpty())
        QVERIFY(holder.setPortOpen(true));

    QtSerialPortAdapter port;
    port.setCommPort(3);
    QVERIFY(!port.setPortOpen(true));
    const QString prefix = QStringLiteral("COM3 = ") + device + QStringLiteral(": ");
    QVERIFY2(port.errorText().startsWith(prefix), qPrintable(port.errorText()));
    QVERIFY(port.errorText().size() > prefix.size());
    QVERIFY2(port.errorText().contains(reason), qPrintable(port.errorText()));
}

void TestSerialPortAdapter::unreadableSettingsFileIsFound()
{
    SettingsStore().sync();
    QCOMPARE(QtSerialPortAdapter::unreadableSettingsFile(), QString());
    const QString path = SettingsStore().fileName();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) % 251 + 1);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(junk.replace('[', 'x').replace('=', 'y'));
    file.close();
    QCOMPARE(QtSerialPortAdapter::unreadableSettingsFile(), path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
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
    QCOMPARE(::read(m_master, buffer, sizeof buffer), ssize_t(frame.size()));
    QCOMPARE(QByteArray(buffer, frame.size()), frame);
    QTest::qWait(20);
    QCOMPARE(events.count(), 1);
}

void TestSerialPortAdapter::refusedRtsKeepsPortUsable()
{
    QtSerialPortAdapter port;
    port.setCommPort(2);
    port.setSettings("19200,n,8,1");
    QVERIFY(port.setPortOpen(true));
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
    const QByteArray reply("\x01" "05\x02\x15 \x03", 7);
    QCOMPARE(::write(m_master, reply.constData(), reply.size()), ssize_t(reply.size()));
    QTRY_COMPARE(received, reply);
    QCOMPARE(receiveEvents, reply.size());
    QVERIFY(port.input().isEmpty());
}

void TestSerialPortAdapter::closedPortRefusesOutput()
{
    QtSerialPortAdapter port;
    QSignalSpy events(&port, &SerialPort::onComm);
    QVERIFY(!port.output('A'));
    QTest::qWait(20);
    QCOMPARE(events.count(), 0);
}

QTEST_GUILESS_MAIN(TestSerialPortAdapter)
#include "tst_serialportadapter.moc"
