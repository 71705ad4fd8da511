#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusPendingCallWatcher;

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session D-Bus). The calls never
// wait: without a bus or a service there is simply no notification. A click
// on a notification (its default action) is announced by activated().
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";

    // On the session bus of the desktop, or on `bus` (a test's private one).
    explicit DesktopNotifier(QObject* parent = nullptr);
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // The desktop entry the notifications name as theirs (the edition's own,
    // so the desktop shows its icon and name); the program's name in lower case
    // until set.
    void setDesktopEntry(const QString& entry) { m_desktopEntry = entry; }

    // Whether a bus is there to ask; a missing service shows only as no reply.
    bool busConnected() const { return m_bus.isConnected(); }

    // The service's urgency levels.
    enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };

    // A notification with `summary` and `body`, both plain text (the body is
    // escaped, for services that read markup in it); each call is a
    // notification of its own.
    void notify(const QString& summary, const QString& body, Urgency urgency = Urgency::Critical);

    // Calls answered by the service, and those that failed (no service, no bus).
    int delivered() const { return m_delivered; }
    int failed() const { return m_failed; }

signals:
    // The operator clicked one of this notifier's notifications.
    void activated();
    // A notify call has had its answer, or its failure.
    void answered(bool delivered);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void onReply(QDBusPendingCallWatcher* watcher);

    QDBusConnection m_bus;
    QString m_desktopEntry;
    QSet<uint> m_shown; // the service's ids of our notifications still shown
    int m_delivered = 0;
    int m_failed = 0;
};
