/*
 * Shows operator notifications through the desktop's notification service over D-Bus and reports
 * the outcome. `notify` sends an asynchronous Notify call; `onReply` counts the result, keeps the
 * returned id and emits `answered`. The service's ActionInvoked and NotificationClosed signals,
 * subscribed in the constructor, turn a click on a kept id into `activated` and forget ids once
 * closed. Without a connected bus nothing is subscribed and every `notify` fails at once.
 */
#include "DesktopNotifier.h"

#include "link/ThreadCheck.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString defaultAction = QStringLiteral("default");

// The body may be read as markup: what the unit or the settings said stays text.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    // The empty service name takes the signal from any sender on the bus.
    m_bus.connect(QString(), QLatin1String(path), QLatin1String(interface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), QLatin1String(path), QLatin1String(interface),
                  QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString& summary, const QString& body, Urgency urgency)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_bus.isConnected()) {
        ++m_failed;
        emit answered(false);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                       QLatin1String(interface), QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification spec carries urgency as a byte, so the enum is narrowed to uchar.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
    hints.insert(QStringLiteral("category"), QStringLiteral("device.error"));
    // Without a desktop entry set, the lower-cased application name is used.
    hints.insert(QStringLiteral("desktop-entry"),
                 m_desktopEntry.isEmpty() ? QCoreApplication::applicationName().toLower() : m_desktopEntry);
    // Notify's arguments in order: application name, the id to replace (0 for a new notification),
    // icon, summary, body, actions as key and label pairs, hints, timeout.
    call << QCoreApplication::applicationName() << uint(0) << QStringLiteral("dialog-warning")
         << summary << escaped(body) << QStringList{defaultAction, QStringLiteral("Show")} << hints
         << qint32(0); // 0: shown until the operator closes it
    // Parented to the notifier, so the watcher is deleted with it even if no reply ever comes.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::onReply);
}

void DesktopNotifier::onReply(QDBusPendingCallWatcher* watcher)
{
    // The reply is read before the watcher is released; deleteLater keeps it alive until control
    // returns from its own finished signal.
    const QDBusPendingReply<uint> reply = *watcher;
    watcher->deleteLater();
    // No service is no error of the console's: the desktop simply has no notifications.
    if (reply.isError()) {
        ++m_failed;
        emit answered(false);
        return;
    }
    // The id stays in the set until the service reports the notification closed.
    m_shown.insert(reply.value());
    ++m_delivered;
    emit answered(true);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    // The signal goes to every client of the service: only ours count.
    if (m_shown.contains(id) && action == defaultAction)
        emit activated();
}

// The reason the service gives for closing is not used: every close forgets the id.
void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    m_shown.remove(id);
}
