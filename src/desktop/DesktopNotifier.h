#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session D-Bus). The calls never
// wait: without a bus or a service there is simply no notification. A click
// on a notification (its default action) is announced by activated().
// A notification sent under a key (an alarm entry's id) can be taken back
// (CloseNotification) by that key; at the end every one still shown is.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    // Notifications kept (shown, or waiting for their id); a further one
    // takes back the oldest, so the desktop never holds more of ours.
    static constexpr int maxKept = 128;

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
    // notification of its own. `key`, when not 0, names it for withdraw().
    // Nothing after withdrawAll().
    void notify(const QString& summary, const QString& body, quint64 key = 0,
                Urgency urgency = Urgency::Critical);

    // Takes back the notification sent under `key`; one whose id has not come
    // yet goes as soon as it comes. Nothing for a key not kept.
    void withdraw(quint64 key);
    // The end: takes back every notification still kept, and sends no more.
    void withdrawAll();
    // Calls still waiting for the service's answer; settled() when none is left.
    int callsWaiting() const { return m_waiting; }
    // The keys of the notifications kept, oldest first.
    QList<quint64> keys() const;

    // Calls answered by the service, and those that failed (no service, no bus).
    int delivered() const { return m_delivered; }
    int failed() const { return m_failed; }

signals:
    // The operator clicked one of this notifier's notifications.
    void activated();
    // A notify call has had its answer, or its failure.
    void answered(bool delivered);
    // The service took back notification `id` at our request.
    void withdrawn(uint id);
    // No call waits for an answer any more.
    void settled();

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    // One notification of ours: its key, and the service's id once it came.
    struct Kept {
        quint64 serial = 0; // names its Notify call until the id comes
        quint64 key = 0;
        uint id = 0;               // 0 until Notify has answered
        bool withdrawing = false;  // to be taken back once its id comes
    };

    void keep(quint64 serial, quint64 key);
    void onReply(QDBusPendingCallWatcher* watcher, quint64 serial);
    void close(uint id);
    void callAnswered();
    qsizetype indexOfSerial(quint64 serial) const;

    QDBusConnection m_bus;
    QString m_desktopEntry;
    // Ours still shown or waiting for an id, oldest first; at most maxKept.
    QList<Kept> m_kept;
    // Notify calls pushed out of m_kept before their id came; each goes with its answer.
    QList<quint64> m_late;
    quint64 m_nextSerial = 1;
    int m_waiting = 0;
    bool m_ended = false;
    int m_delivered = 0;
    int m_failed = 0;
};
