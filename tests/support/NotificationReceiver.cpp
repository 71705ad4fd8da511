/*
 * Stands in for the desktop's notification service on a chosen D-Bus, exported as a Qt object
 * whose slots answer the service's calls. The constructor connects and takes the service name.
 * Notify and CloseNotification record into `calls` and `closed` and emit a signal for waiting
 * tests. click() and CloseNotification broadcast the service's own signals back to clients.
 * shownIds() combines the two lists.
 */
#include "NotificationReceiver.h"

#include <QDBusMessage>

namespace {
const QString name = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

NotificationReceiver::NotificationReceiver(const QString& busAddress, QObject* parent)
    : QObject(parent),
      m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("notification-receiver")))
{
    // The && chain stops at the first failure, so `m_owned` is true only when the bus is reached,
    // the object is exported and the name is taken.
    m_owned = m_bus.isConnected() &&
              m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
              m_bus.registerService(name);
}

NotificationReceiver::~NotificationReceiver()
{
    m_bus.unregisterService(name);
    m_bus.unregisterObject(path);
    // Disconnects by the same connection name given to connectToBus in the constructor.
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-receiver"));
}

uint NotificationReceiver::Notify(const QString& appName, uint, const QString&,
                                  const QString& summary, const QString& body,
                                  const QStringList& actions, const QVariantMap& hints, int)
{
    // Ids follow the number of recorded calls, so the first Notify gets 1 and the third gets 3,
    // whatever replacesId asks for.
    Call call{appName, summary, body, actions, hints, uint(calls.size() + 1)};
    calls << call;
    emit notified();
    return call.id;
}

QStringList NotificationReceiver::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

void NotificationReceiver::CloseNotification(uint id)
{
    closed << id;
    // As a desktop's service does: the bubble's end is told to every client (3: closed by a call).
    QDBusMessage signal = QDBusMessage::createSignal(path, name, QStringLiteral("NotificationClosed"));
    // The arguments are the notification id, then the reason code.
    signal << id << uint(3);
    m_bus.send(signal);
    emit closeAsked();
}

QList<uint> NotificationReceiver::shownIds() const
{
    QList<uint> shown;
    // Keeps Notify order. For example, calls 1, 2 and 3 with `closed` holding 2 give [1, 3].
    for (const Call& call : calls) {
        if (!closed.contains(call.id))
            shown << call.id;
    }
    return shown;
}

void NotificationReceiver::click(uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, name, QStringLiteral("ActionInvoked"));
    // The action key "default" is the one a click on the bubble's body reports.
    signal << id << QStringLiteral("default");
    m_bus.send(signal);
}
