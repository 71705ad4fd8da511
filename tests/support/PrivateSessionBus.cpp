/*
 * Runs a private session dbus-daemon and learns its address from the first line of its output. The
 * destructor asks the daemon to end and kills it if it is still running after three seconds.
 */
#include "PrivateSessionBus.h"

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000))
        m_daemon.kill();
    m_daemon.waitForFinished(3000);
}

bool PrivateSessionBus::start()
{
    if (!m_dir.isValid())
        return false;
    // Error output goes to the test's own error stream, so standard output carries only the
    // address.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:dir=") + m_dir.path()});
    if (!m_daemon.waitForStarted(5000))
        return false;
    // The address is the first line the daemon prints once it listens.
    while (!m_daemon.canReadLine()) {
        // Each wait is up to 10 seconds. A silent daemon makes start() return false.
        if (!m_daemon.waitForReadyRead(10000))
            return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}
