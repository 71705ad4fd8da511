#include "publish/MqttSession.h"

#include <mosquitto.h>

#include <QMetaObject>
#include <QTimer>

#include <cstring>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr int keepAliveSeconds = 30;
constexpr int qos = 1;
constexpr int firstRetryMs = 1000;
constexpr int lastRetryMs = 60 * 1000;
const QByteArray online = "online";
const QByteArray offline = "offline";

QString errorText(int rc)
{
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

MqttSession::MqttSession(MqttSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_prefix(m_settings.prefix.toUtf8()),
      m_queue(m_settings.queueLimit, m_settings.queueBytes)
{
}

MqttSession::~MqttSession()
{
    stop();
}

void MqttSession::start()
{
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });

    const QByteArray clientId = m_settings.clientId.toUtf8();
    m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_mosq) {
        emit notice(QStringLiteral("MQTT: cannot create the client (out of memory?)"));
        return;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttSession::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttSession::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttSession::onPublish);
    // libmosquitto waits 1, 4, 9, ... seconds between attempts, at most 60.
    mosquitto_reconnect_delay_set(m_mosq, 1, 60, true);

    const QByteArray statusTopic = m_prefix + "/status";
    int rc = mosquitto_will_set(m_mosq, statusTopic.constData(), static_cast<int>(offline.size()),
                                offline.constData(), qos, true);
    if (rc == MOSQ_ERR_SUCCESS && !m_settings.username.isEmpty()) {
        rc = mosquitto_username_pw_set(m_mosq, m_settings.username.toUtf8().constData(),
                                       m_settings.password.isEmpty() ? nullptr
                                                                     : m_settings.password.constData());
    }
    // libmosquitto keeps its own copy; ours is not needed any more.
    m_settings.password.fill('\0');
    m_settings.password.clear();
    if (rc == MOSQ_ERR_SUCCESS && !m_settings.caFile.isEmpty()) {
        rc = mosquitto_tls_set(m_mosq, m_settings.caFile.toUtf8().constData(), nullptr, nullptr,
                               nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        emit notice(QStringLiteral("MQTT: cannot set up the client: %1").arg(errorText(rc)));
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return;
    }

    // A long outage is not silent about what it costs.
    auto* dropReport = new QTimer(this);
    connect(dropReport, &QTimer::timeout, this, &MqttSession::reportDrops);
    dropReport->start(60 * 1000);
    connectFirst();
}

// libmosquitto's network thread reconnects once it has been connected, but a
// first connection refused at once ends it: until then the attempts are ours,
// 1 s apart doubling to 60 s.
void MqttSession::connectFirst()
{
    if (!m_mosq)
        return;
    int rc = mosquitto_connect_async(m_mosq, m_settings.host.toUtf8().constData(), m_settings.port,
                                     keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        if (m_retryDelayMs == firstRetryMs) {
            emit notice(QStringLiteral("MQTT: broker %1:%2 not reached (%3); retrying")
                            .arg(m_settings.host)
                            .arg(m_settings.port)
                            .arg(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                                      : errorText(rc)));
        }
        QTimer::singleShot(m_retryDelayMs, this, &MqttSession::connectFirst);
        m_retryDelayMs = std::min(m_retryDelayMs * 2, lastRetryMs);
        return;
    }
    rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        emit notice(QStringLiteral("MQTT: cannot start the network thread: %1").arg(errorText(rc)));
        return;
    }
    m_loopRunning = true;
}

void MqttSession::stop()
{
    if (!m_mosq)
        return;
    if (m_connected) {
        const QByteArray statusTopic = m_prefix + "/status";
        mosquitto_publish(m_mosq, nullptr, statusTopic.constData(), static_cast<int>(offline.size()),
                          offline.constData(), qos, true);
    }
    mosquitto_disconnect(m_mosq);
    if (m_loopRunning) {
        // Connected, the network thread ends once the disconnect is written. Not
        // connected, it may sleep up to a minute before its next attempt: cancel it.
        mosquitto_loop_stop(m_mosq, !m_connected);
        m_loopRunning = false;
    }
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    if (m_connected) {
        m_connected = false;
        emit connectionChanged(false);
    }
    reportDrops();
    if (!m_queue.isEmpty())
        emit notice(QStringLiteral("MQTT: %1 messages not delivered at stop").arg(m_queue.size()));
}

void MqttSession::enqueue(MqttMessage message)
{
    m_queue.push(std::move(message));
    if (m_connected)
        send();
}

// libmosquitto's network thread: hand the news over, touch nothing.
void MqttSession::onConnect(mosquitto*, void* self, int rc)
{
    auto* session = static_cast<MqttSession*>(self);
    QMetaObject::invokeMethod(session, [session, rc] { session->connected(rc); }, Qt::QueuedConnection);
}

void MqttSession::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* session = static_cast<MqttSession*>(self);
    QMetaObject::invokeMethod(session, [session, rc] { session->disconnected(rc); },
                              Qt::QueuedConnection);
}

void MqttSession::onPublish(mosquitto*, void* self, int mid)
{
    auto* session = static_cast<MqttSession*>(self);
    QMetaObject::invokeMethod(session, [session, mid] { session->published(mid); },
                              Qt::QueuedConnection);
}

void MqttSession::connected(int rc)
{
    if (!m_mosq)
        return;
    if (rc != 0) {
        emit notice(QStringLiteral("MQTT: broker %1:%2 refused the connection: %3")
                        .arg(m_settings.host)
                        .arg(m_settings.port)
                        .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    m_connected = true;
    emit connectionChanged(true);
    emit notice(QStringLiteral("MQTT: connected to %1:%2").arg(m_settings.host).arg(m_settings.port));
    const QByteArray statusTopic = m_prefix + "/status";
    mosquitto_publish(m_mosq, nullptr, statusTopic.constData(), static_cast<int>(online.size()),
                      online.constData(), qos, true);
    reportDrops();
    m_inFlight.clear();
    m_queue.rewind();
    send();
}

void MqttSession::disconnected(int rc)
{
    if (!m_connected)
        return;
    m_connected = false;
    m_inFlight.clear();
    m_queue.rewind();
    emit connectionChanged(false);
    emit notice(QStringLiteral("MQTT: connection to %1:%2 lost (%3); %4 messages wait")
                    .arg(m_settings.host)
                    .arg(m_settings.port)
                    .arg(errorText(rc))
                    .arg(m_queue.size()));
}

void MqttSession::published(int mid)
{
    const auto it = m_inFlight.find(mid);
    if (it == m_inFlight.end())
        return; // sent before a reconnect, and sent again since
    m_queue.acknowledge(it->second);
    m_inFlight.erase(it);
    ++m_acknowledged;
    send();
    if (m_queue.isEmpty())
        emit drained(m_acknowledged);
}

void MqttSession::send()
{
    while (m_connected && m_inFlight.size() < static_cast<size_t>(window)) {
        quint64 sequence = 0;
        const MqttMessage* message = m_queue.takeNext(&sequence);
        if (!message)
            return;
        int mid = 0;
        const int rc = mosquitto_publish(m_mosq, &mid, message->topic.constData(),
                                         static_cast<int>(message->payload.size()),
                                         message->payload.constData(), qos, message->retain);
        if (rc == MOSQ_ERR_SUCCESS) {
            m_inFlight.emplace(mid, sequence);
        } else if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_ERRNO) {
            // The connection is going; the disconnect report rewinds the queue.
            return;
        } else {
            // A message the broker will never take (too large, bad topic): it
            // must not hold up the others.
            emit notice(QStringLiteral("MQTT: message on %1 not sent: %2")
                            .arg(QString::fromUtf8(message->topic), errorText(rc)));
            m_queue.acknowledge(sequence);
        }
    }
}

void MqttSession::reportDrops()
{
    if (const quint64 dropped = m_queue.takeDropped())
        emit messagesDropped(dropped);
}
