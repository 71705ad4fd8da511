#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A free TCP port on the loopback address, and whether something listens on one.
int freeLoopbackPort();
bool acceptsConnections(int port);

// A mosquitto of its own on a free loopback port. With `keepSessions`, the
// broker saves its sessions when stopped and restores them when started
// again, so a reader that subscribed before a restart misses nothing.
class MosquittoBroker {
public:
    // `extra`: more lines of configuration for the listener.
    explicit MosquittoBroker(bool keepSessions = false, const QByteArray& extra = QByteArray());
    ~MosquittoBroker() { stop(); }

    int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    bool start();
    void stop();

private:
    QTemporaryDir m_dir;
    int m_port;
    QProcess m_process;
};
