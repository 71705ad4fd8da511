/*
 * Builds a private system bus for tests. start() checks for root and the programs, writes a
 * permissive bus configuration into a temporary folder, launches dbus-daemon on it and then
 * polkitd and rtkit-daemon aimed at it. It connects under a fixed connection name and waits until
 * both daemons own their well-known names. The destructor stops the helpers, then the bus, then
 * drops that connection.
 */
#include "PrivateSystemBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace {

const QString polkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString rtkitDaemon = QStringLiteral("/usr/libexec/rtkit-daemon");

} // namespace

PrivateSystemBus::~PrivateSystemBus()
{
    // Stops the daemons in reverse start order, so the bus they use ends last.
    stop(m_rtkit);
    stop(m_polkit);
    stop(m_bus);
    QDBusConnection::disconnectFromBus(QStringLiteral("tavrix-private-system-bus"));
}

void PrivateSystemBus::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // Asks the process to end, allows three seconds, then kills it, and waits up to three more
    // seconds either way.
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(3000);
}

bool PrivateSystemBus::startDaemon(QProcess& process, const QString& program,
                                   const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the daemon at the private bus instead of the machine's system bus.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    process.setProcessEnvironment(environment);
    // Through a pipe: rtkit-daemon forbids itself to write files (RLIMIT_FSIZE 0).
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        m_error = program + QStringLiteral(" does not start: ") + process.errorString();
        return false;
    }
    return true;
}

bool PrivateSystemBus::start()
{
    // Both daemons drop from root to their own users, so without root start() fails early with a
    // reason.
    if (::geteuid() != 0) {
        m_error = QStringLiteral("RealtimeKit and polkit start as root");
        return false;
    }
    for (const QString& program : {polkitd, rtkitDaemon}) {
        if (!QFileInfo(program).isExecutable()) {
            m_error = program + QStringLiteral(" is not installed");
            return false;
        }
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Users without rights reach the socket too: the folder is open to all.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup);
    const QString socket = m_dir.filePath(QStringLiteral("system_bus_socket"));
    QFile config(m_dir.filePath(QStringLiteral("system.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = config.errorString();
        return false;
    }
    // The bus has the system type, authenticates by the peer's user id (EXTERNAL), and its default
    // policy lets anyone own any name and send to or receive from anyone.
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>system</type>\n"
                     "  <listen>unix:path=%1</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow user=\"*\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "    <allow send_destination=\"*\"/>\n"
                     "    <allow receive_sender=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n")
                     .arg(socket)
                     .toUtf8());
    config.close();
    // The address is known from the configuration, so the line read below only confirms that the
    // daemon listens.
    m_address = QStringLiteral("unix:path=") + socket;

    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon does not start: ") + m_bus.errorString();
        return false;
    }
    // The address is the first line the daemon prints once it listens.
    while (!m_bus.canReadLine()) {
        if (!m_bus.waitForReadyRead(10000)) {
            m_error = QStringLiteral("dbus-daemon does not listen");
            return false;
        }
    }
    m_bus.readLine();

    // polkitd starts before rtkit-daemon. The || stops at the first failure, leaving that daemon's
    // reason in `m_error`.
    if (!startDaemon(m_polkit, polkitd, {QStringLiteral("--no-debug")}) ||
        !startDaemon(m_rtkit, rtkitDaemon, {QStringLiteral("--stderr")}))
        return false;

    QDBusConnection bus =
        QDBusConnection::connectToBus(m_address, QStringLiteral("tavrix-private-system-bus"));
    if (!bus.isConnected()) {
        m_error = QStringLiteral("the private bus does not answer: ") + bus.lastError().message();
        // The same connection name is dropped in the destructor.
        return false;
    }
    // Both take their names once they run.
    QDeadlineTimer deadline(20000);
    for (const QString& name :
         {QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("org.freedesktop.RealtimeKit1")}) {
        // Polls the bus daemon every 20 ms until the name has an owner.
        while (!bus.interface()->isServiceRegistered(name).value()) {
            if (deadline.hasExpired()) {
                m_error = name + QStringLiteral(" did not come on the bus: ") +
                          QString::fromLocal8Bit(m_rtkit.readAll() + m_polkit.readAll());
                return false;
            }
            QThread::msleep(20);
        }
    }
    return true;
}
