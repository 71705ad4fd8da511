#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Stands where a desktop's notification service stands: owns
// org.freedesktop.Notifications on the given bus and records every Notify
// and every CloseNotification.
class NotificationReceiver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    explicit NotificationReceiver(const QString& busAddress, QObject* parent = nullptr);
    ~NotificationReceiver() override;

    // Whether the name is ours.
    bool owned() const { return m_owned; }
    QList<Call> calls;
    // The ids CloseNotification was asked for, in order.
    QList<uint> closed;
    // The notifications still shown: notified and not closed.
    QList<uint> shownIds() const;

    // The operator clicks notification `id`.
    void click(uint id);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

signals:
    void notified();
    void closeAsked();

private:
    QDBusConnection m_bus;
    bool m_owned = false;
};
