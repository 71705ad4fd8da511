#include "QtSerialPortAdapter.h"

#include "DeviceAccess.h"
#include "link/SettingsFileCheck.h"
#include "LineDrainWaiter.h"
#include "PortLockHolder.h"

#include "link/PortMap.h"
#include "link/SettingsStore.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

constexpr int bitsPerCharacter = 10; // start, 8 data, stop

QSerialPort::Parity parityFrom(const QByteArray& text)
{
    const QByteArray p = text.toLower();
    if (p == "e")
        return QSerialPort::EvenParity;
    if (p == "o")
        return QSerialPort::OddParity;
    if (p == "m")
        return QSerialPort::MarkParity;
    if (p == "s")
        return QSerialPort::SpaceParity;
    return QSerialPort::NoParity;
}

} // namespace

QtSerialPortAdapter::QtSerialPortAdapter(QObject* parent)
    : SerialPort(parent), m_drainWaiter(std::make_unique<LineDrainWaiter>())
{
    // A child, so it moves with the adapter to the thread that runs the bus.
    m_serial.setParent(this);
    connect(&m_serial, &QSerialPort::readyRead, this, &QtSerialPortAdapter::deliverReceivedBytes);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &QtSerialPortAdapter::onError);
    applySettings();
}

QtSerialPortAdapter::~QtSerialPortAdapter()
{
    closePort();
    m_drainWaiter.reset(); // joins the waiter before the port goes
}

QString QtSerialPortAdapter::devicePath(int port)
{
    return PortMap::device(port);
}

QString QtSerialPortAdapter::settingAndDevice(int port)
{
    return QStringLiteral("COM%1 = %2").arg(port).arg(devicePath(port));
}

QString QtSerialPortAdapter::unreadableSettingsFile()
{
    // Checked before the store reads it: a FIFO or a device is never opened.
    const QString path = SettingsStore::path();
    if (!SettingsFileCheck::problem(path).isEmpty())
        return path;
    SettingsStore settings;
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    // Qt's INI reader takes almost any bytes without an error: a file with
    // content but not one key is as unreadable as one it refuses.
    const bool unreadable = settings.status() != QSettings::NoError ||
                            !QFile(file.filePath()).open(QIODevice::ReadOnly) ||
                            (file.size() > 0 && settings.allKeys().isEmpty());
    return unreadable ? file.filePath() : QString();
}

void QtSerialPortAdapter::setCommPort(int port)
{
    m_commPort = port;
}

void QtSerialPortAdapter::setSettings(const QByteArray& settings)
{
    m_settings = settings;
    applySettings();
}

void QtSerialPortAdapter::applySettings()
{
    const QList<QByteArray> fields = m_settings.split(',');
    bool ok = false;
    const int baud = fields.value(0).toInt(&ok);
    if (ok && baud > 0) {
        m_serial.setBaudRate(baud);
        m_byteTimeUs = (bitsPerCharacter * 1000000 + baud - 1) / baud;
    }
    m_serial.setParity(parityFrom(fields.value(1)));
    const int dataBits = fields.value(2).toInt(&ok);
    if (ok && dataBits >= 5 && dataBits <= 8)
        m_serial.setDataBits(static_cast<QSerialPort::DataBits>(dataBits));
    m_serial.setStopBits(fields.value(3) == "2" ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
}

// The console always works with one-byte thresholds, which is what this port does.
void QtSerialPortAdapter::setSThreshold(int) {}
void QtSerialPortAdapter::setRThreshold(int) {}
void QtSerialPortAdapter::setInputLen(int) {}

bool QtSerialPortAdapter::portOpen() const
{
    return m_serial.isOpen();
}

bool QtSerialPortAdapter::setPortOpen(bool open)
{
    if (!open) {
        closePort();
        return true;
    }
    if (m_serial.isOpen())
        return true;
    const QString device = deviceName();
    m_serial.setPortName(device);
    applySettings();
    if (!m_serial.open(QIODevice::ReadWrite)) {
        // Name the setting and the device: the port's own text alone does not
        // tell the operator which setting to mend.
        QString reason = m_serial.errorString();
        const QString inUse = inUseReason(device);
        if (!inUse.isEmpty())
            reason = inUse;
        m_errorText = (m_fixedDevice.isEmpty() ? settingAndDevice(m_commPort) : device) +
                      QStringLiteral(": ") + reason;
        const QString hint = DeviceAccess::openFailureHint(
            device, m_serial.error() == QSerialPort::PermissionError);
        if (!hint.isEmpty())
            m_errorText += QLatin1Char('\n') + hint;
        m_serial.clearError();
        return false;
    }
    // QSerialPort has taken the device for itself (TIOCEXCL), besides its lock
    // file: a program that opens it without looking for a lock (cat, a
    // terminal program) is refused while the port is open, unless it runs as
    // root, which the driver lets through.
    applySettings();
    m_inbox.clear();
    countOpening();
    return true;
}

QString QtSerialPortAdapter::inUseReason(const QString& device) const
{
    // QSerialPort says "Permission error while locking the device" when another
    // program holds the lock file, and a device that another console holds
    // exclusively fails with EBUSY: neither is the operator's missing right,
    // so the text names the holder, as its lock file tells, and not permission.
    if (m_serial.error() != QSerialPort::PermissionError)
        return {};
    const QString text = m_serial.errorString().toLower();
    if (!text.contains(QStringLiteral("lock")) && !text.contains(QStringLiteral("busy")))
        return {};
    const QString holder = PortLockHolder::describe(device);
    return QStringLiteral("in use by %1")
        .arg(holder.isEmpty() ? QStringLiteral("another program") : holder);
}

void QtSerialPortAdapter::closePort()
{
    ++m_generation;
    m_bytesOnTheWay = 0;
    if (m_serial.isOpen())
        m_serial.close();
    m_serial.clearError();
}

QString QtSerialPortAdapter::errorText() const
{
    return m_errorText;
}

void QtSerialPortAdapter::setRTSEnable(bool enable)
{
    if (!m_serial.isOpen())
        return;
    // A pseudo-terminal has no RTS line; the port stays usable without it.
    if (!m_serial.setRequestToSend(enable))
        m_serial.clearError();
}

bool QtSerialPortAdapter::output(char byte)
{
    return outputFrame(QByteArray(1, byte));
}

bool QtSerialPortAdapter::outputFrame(const QByteArray& bytes)
{
    if (!m_serial.isOpen() || bytes.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // Written straight to the descriptor, all bytes in one write: QSerialPort's
    // own buffer would only say when the kernel took them, not when they left
    // the wire, and bytes handed over one by one leave gaps inside the frame.
    const int fd = static_cast<int>(m_serial.handle());
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done,
                                        static_cast<size_t>(bytes.size() - done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The driver's buffer is full: wait a little for room, not for ever.
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, 100) > 0)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        // The device is gone (an adapter pulled mid-frame); not a full buffer.
        const QString reason = QString::fromLocal8Bit(::strerror(errno));
        QMetaObject::invokeMethod(this, [this, reason] { loseDevice(reason); },
                                  Qt::QueuedConnection);
        return false;
    }
    const auto notBefore = LineDrainWaiter::Clock::now() +
                           std::chrono::microseconds(qint64(m_byteTimeUs) * bytes.size());
    ++m_bytesOnTheWay;
    const quint64 generation = m_generation;
    m_drainWaiter->waitForDrain(fd, notBefore, [this, generation] {
        QMetaObject::invokeMethod(this, [this, generation] { onByteGone(generation); },
                                  Qt::QueuedConnection);
    });
    return true;
#else
    if (m_serial.write(bytes) != bytes.size())
        return false;
    m_serial.waitForBytesWritten(100);
    ++m_bytesOnTheWay;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation] { onByteGone(generation); },
                              Qt::QueuedConnection);
    return true;
#endif
}

QList<qint64> QtSerialPortAdapter::timingThreads() const
{
    // The send event waits for this thread's wake-up.
    const long id = m_drainWaiter->threadId();
    return id > 0 ? QList<qint64>{qint64(id)} : QList<qint64>{};
}

void QtSerialPortAdapter::onByteGone(quint64 generation)
{
    if (generation != m_generation || !m_serial.isOpen())
        return;
    // One send event each time the output has become empty: a byte written
    // while another was still going out shares its event.
    if (--m_bytesOnTheWay > 0)
        return;
    raise(Send);
}

QByteArray QtSerialPortAdapter::input()
{
    if (m_inbox.isEmpty())
        return {};
    const QByteArray byte = m_inbox.left(1);
    m_inbox.remove(0, 1);
    return byte;
}

int QtSerialPortAdapter::commEvent() const
{
    return m_commEvent;
}

void QtSerialPortAdapter::deliverReceivedBytes()
{
    m_inbox += m_serial.readAll();
    // One receive event per waiting byte; a handler that reads nothing
    // cannot make this loop forever.
    for (qsizetype pending = m_inbox.size(); pending > 0 && !m_inbox.isEmpty(); --pending)
        raise(Receive);
}

void QtSerialPortAdapter::onError(QSerialPort::SerialPortError error)
{
    // The device went away (a pseudo-terminal's peer closed, an adapter was
    // unplugged): QSerialPort still says it is open, so close it here.
    // The port's own text is no help here: a hang-up leaves errno from some
    // earlier call behind it ("Inappropriate ioctl for device").
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) &&
        m_serial.isOpen())
        loseDevice(QStringLiteral("the device went away"));
}

void QtSerialPortAdapter::loseDevice(const QString& reason)
{
    if (!m_serial.isOpen())
        return;
    m_errorText = settingAndDevice(m_commPort) + QStringLiteral(": ") + reason;
    closePort();
    emit portLost(m_errorText);
}

void QtSerialPortAdapter::drainInput()
{
    if (!m_serial.isOpen())
        return;
    // Reads what the system holds for the port now, without waiting: each
    // byte is handed out by readyRead before this returns.
    m_serial.waitForReadyRead(0);
    if (m_serial.isOpen() && m_serial.error() == QSerialPort::TimeoutError)
        m_serial.clearError();
}

void QtSerialPortAdapter::raise(CommEventKind kind)
{
    m_commEvent = kind;
    emit onComm();
}
