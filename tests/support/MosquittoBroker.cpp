/*
 * Runs a private mosquitto broker for a test on a loopback port. The constructor picks a free port
 * and writes the config into m_dir. start launches the broker and waits until it accepts TCP
 * connections, and stop ends it, so start must follow construction.
 */
#include "MosquittoBroker.h"

#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// Binding port 0 lets the system choose a free port, which getsockname reads back before the
// socket closes. If bind or getsockname fails, the result is 0.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<quint16>(port));
    // A successful connect means something is already listening on that port.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

MosquittoBroker::MosquittoBroker(bool keepSessions, const QByteArray& extra)
    : m_port(freeLoopbackPort())
{
    QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (config.open(QIODevice::WriteOnly)) {
        // Started as root, mosquitto changes to the user named here.
        const passwd* user = ::getpwuid(::getuid());
        QByteArray text = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n"
                          "allow_anonymous true\nlog_type error\nlog_type warning\nuser " + QByteArray(user ? user->pw_name : "root")
                          + "\n" + extra;
        // With keepSessions, the broker saves its sessions under m_dir with no cap on queued
        // messages. Otherwise nothing outlives the process.
        if (keepSessions) {
            text += "persistence true\npersistence_location " + m_dir.path().toUtf8()
                    + "/\nmax_queued_messages 0\n";
        } else {
            text += "persistence false\n";
        }
        config.write(text);
    }
}

bool MosquittoBroker::start()
{
    // The broker's errors reach the test's stderr, and its stdout is discarded.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("mosquitto"),
                    {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_process.waitForStarted())
        return false;
    // Checks up to 100 times, 50 ms apart, for about 5 s. It gives up early if the process has
    // exited.
    for (int i = 0; i < 100 && m_process.state() == QProcess::Running; ++i) {
        if (acceptsConnections(m_port))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void MosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM: it saves its sessions and ends
    // Waits up to 10 s for the orderly end, then kills the process and waits for that.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}
