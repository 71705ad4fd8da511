#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A system D-Bus of the test's own with the real RealtimeKit and polkit on it:
// `dbus-daemon` on a socket in a temporary folder (anyone may talk to it),
// `polkitd` and `rtkit-daemon` pointed at it. Both daemons start as root and
// drop to their own users, so this needs root; everything ends with the object.
class PrivateSystemBus {
public:
    PrivateSystemBus() = default;
    ~PrivateSystemBus();

    // Starts the three and waits until RealtimeKit answers on the bus; false,
    // with the reason in error(), when they cannot run here.
    bool start();
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    bool startDaemon(QProcess& process, const QString& program, const QStringList& arguments);
    static void stop(QProcess& process);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_polkit;
    QProcess m_rtkit;
    QString m_address;
    QString m_error;
};
