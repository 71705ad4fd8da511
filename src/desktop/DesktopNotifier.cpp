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
    m_bus.connect(QString(), QLatin1String(path), QLatin1String(interface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), QLatin1String(path), QLatin1String(interface),
                  QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString& summary, const QString& body, quint64 key, Urgency urgency)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (m_ended)
        return;
    if (!m_bus.isConnected()) {
        ++m_failed;
        emit answered(false);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                       QLatin1String(interface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
    hints.insert(QStringLiteral("category"), QStringLiteral("device.error"));
    hints.insert(QStringLiteral("desktop-entry"),
                 m_desktopEntry.isEmpty() ? QCoreApplication::applicationName().toLower() : m_desktopEntry);
    call << QCoreApplication::applicationName() << uint(0) << QStringLiteral("dialog-warning")
         << summary << escaped(body) << QStringList{defaultAction, QStringLiteral("Show")} << hints
         << qint32(0); // 0: shown until the operator closes it or we take it back
    const quint64 serial = m_nextSerial++;
    keep(serial, key);
    ++m_waiting;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, serial](QDBusPendingCallWatcher* done) { onReply(done, serial); });
}

void DesktopNotifier::keep(quint64 serial, quint64 key)
{
    // The oldest goes first: the desktop keeps no more of ours than we do.
    while (m_kept.size() >= maxKept) {
        const Kept oldest = m_kept.takeFirst();
        if (oldest.id != 0)
            close(oldest.id);
        else
            m_late.append(oldest.serial); // taken back when its id comes
    }
    m_kept.append(Kept{serial, key, 0, false});
}

void DesktopNotifier::onReply(QDBusPendingCallWatcher* watcher, quint64 serial)
{
    const QDBusPendingReply<uint> reply = *watcher;
    watcher->deleteLater();
    const qsizetype at = indexOfSerial(serial);
    const bool late = m_late.removeOne(serial);
    // No service is no error of the console's: the desktop simply has no notifications.
    if (reply.isError()) {
        if (at >= 0)
            m_kept.removeAt(at);
        ++m_failed;
        emit answered(false);
        callAnswered();
        return;
    }
    ++m_delivered;
    emit answered(true);
    // Taken back before its id came: it goes now.
    if (late || at < 0 || m_kept.at(at).withdrawing) {
        if (at >= 0)
            m_kept.removeAt(at);
        close(reply.value());
    } else {
        m_kept[at].id = reply.value();
    }
    callAnswered();
}

void DesktopNotifier::withdraw(quint64 key)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (key == 0)
        return;
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        if (m_kept.at(i).key != key)
            continue;
        if (m_kept.at(i).id == 0) {
            m_kept[i].withdrawing = true;
        } else {
            close(m_kept.at(i).id);
            m_kept.removeAt(i--);
        }
    }
}

void DesktopNotifier::withdrawAll()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_ended = true;
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        if (m_kept.at(i).id == 0) {
            m_kept[i].withdrawing = true;
        } else {
            close(m_kept.at(i).id);
            m_kept.removeAt(i--);
        }
    }
}

QList<quint64> DesktopNotifier::keys() const
{
    QList<quint64> keys;
    for (const Kept& kept : m_kept) {
        if (kept.key != 0 && !kept.withdrawing)
            keys << kept.key;
    }
    return keys;
}

void DesktopNotifier::close(uint id)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                       QLatin1String(interface), QStringLiteral("CloseNotification"));
    call << id;
    ++m_waiting;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* done) {
        const bool taken = !done->isError();
        done->deleteLater();
        if (taken)
            emit withdrawn(id);
        callAnswered();
    });
}

void DesktopNotifier::callAnswered()
{
    if (--m_waiting == 0)
        emit settled();
}

qsizetype DesktopNotifier::indexOfSerial(quint64 serial) const
{
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        if (m_kept.at(i).serial == serial)
            return i;
    }
    return -1;
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    // The signal goes to every client of the service: only ours count.
    if (action != defaultAction)
        return;
    for (const Kept& kept : std::as_const(m_kept)) {
        if (kept.id == id && id != 0) {
            emit activated();
            return;
        }
    }
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    // Closed by the operator or the service: nothing of ours to take back.
    m_kept.removeIf([id](const Kept& kept) { return kept.id == id && id != 0; });
}
