#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session D-Bus of the test's own: `dbus-daemon --session` listening on a
// socket in a temporary folder, ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();

    // Starts the daemon and reads its address; false when it cannot run.
    bool start();
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
