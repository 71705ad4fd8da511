#include "publish/MqttSession.h"

#include "publish/BusStatusMessage.h"

#include "link/ThreadCheck.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QMetaObject>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr int keepAliveSeconds = 30;
constexpr int qos = 1;
// The network thread looks at whether it must stop at least this often; a
// publish wakes it at once.
constexpr int loopTimeoutMs = 1000;
// At stop, the time `offline` and the disconnect have to go out.
constexpr int stopGraceMs = 2000;
const QByteArray online = BusStatusMessage{BusStatusMessage::Status::Online}.toPayload();
const QByteArray offline = BusStatusMessage{BusStatusMessage::Status::Offline}.toPayload();

QString errorText(int rc)
{
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// Says why a call failed; MOSQ_ERR_ERRNO leaves the reason in errno, which
// belongs to the calling thread: read it there.
QString failureText(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : errorText(rc);
}

} // namespace

MqttSession::MqttSession(MqttSettings settings, Role role, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_prefix(m_settings.prefix.toUtf8()),
      m_subscription(role.filter), m_commands(role.commands), m_subscriptionQos(role.qos),
      m_queue(m_settings.queueLimit, m_settings.queueBytes)
{
}

MqttSession::~MqttSession()
{
    // A session that never started has nothing to stop (and may be deleted
    // by another thread than its own).
    if (m_mosq)
        stop();
}

void MqttSession::start()
{
    TAVRIX_ON_OWN_THREAD(this);
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });

    const QByteArray clientId = m_settings.clientId.toUtf8();
    m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_mosq) {
        emit notice(QStringLiteral("MQTT: cannot create the client (out of memory?)"));
        return;
    }
    // The loop runs on a thread of ours: publish() then only queues and wakes it.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(m_mosq, &MqttSession::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MqttSession::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttSession::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttSession::onMessage);

    const QByteArray statusTopic = m_prefix + "/status";
    int rc = MOSQ_ERR_SUCCESS;
    if (m_subscription.isEmpty()) {
        rc = mosquitto_will_set(m_mosq, statusTopic.constData(), static_cast<int>(offline.size()),
                                offline.constData(), qos, true);
    }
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

    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &MqttSession::attempt);
    // A long outage is not silent about what it costs.
    auto* dropReport = new QTimer(this);
    connect(dropReport, &QTimer::timeout, this, &MqttSession::reportDrops);
    dropReport->start(60 * 1000);
    attempt();
}

// One attempt to reach the broker. A refusal at once (nothing listens) is
// known here; anything later ends the network thread, see networkEnded().
void MqttSession::attempt()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_mosq || m_network.joinable() || m_takenOver)
        return;
    m_brokerReason.store(-1);
    const int rc = mosquitto_connect_async(m_mosq, m_settings.host.toUtf8().constData(),
                                           m_settings.port, keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_shortLosses = 0; // the broker is away, not taken by another client
        retryLater(failureText(rc));
        return;
    }
    m_network = std::thread([this] { runNetwork(); });
}

void MqttSession::retryLater(const QString& reason)
{
    if (!m_failureSaid) {
        emit notice(QStringLiteral("MQTT: broker %1:%2 not reached (%3); retrying")
                        .arg(m_settings.host)
                        .arg(m_settings.port)
                        .arg(reason));
        m_failureSaid = true;
    }
    m_retry->start(m_backoff.next());
}

// The network thread: libmosquitto's loop for one connection, reading,
// writing and keeping it alive, until it ends or stop() says so.
void MqttSession::runNetwork()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point stopSeen;
    bool stopping = false;
    int rc = MOSQ_ERR_SUCCESS;
    QString reason;
    for (;;) {
        const int grace = m_stopGraceMs.load();
        if (grace >= 0) {
            if (!stopping) {
                stopping = true;
                stopSeen = Clock::now();
            }
            if (Clock::now() - stopSeen >= std::chrono::milliseconds(grace))
                break;
        }
        rc = mosquitto_loop(m_mosq, loopTimeoutMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            reason = failureText(rc);
            break;
        }
    }
    const int brokerReason = m_brokerReason.load();
    QMetaObject::invokeMethod(
        this, [this, rc, reason, brokerReason] { networkEnded(rc, reason, brokerReason); },
        Qt::QueuedConnection);
}

void MqttSession::networkEnded(int rc, const QString& reason, int brokerReason)
{
    TAVRIX_ON_OWN_THREAD(this);
    // stop() has already waited for the thread and ended the session.
    if (!m_mosq || !m_network.joinable())
        return;
    m_network.join();
    m_inFlight.clear();
    m_queue.rewind();
    const bool wasConnected = m_connected;
    if (m_connected) {
        m_connected = false;
        emit connectionChanged(false);
    }
    if (brokerReason == MQTT_RC_SESSION_TAKEN_OVER) {
        takenOver(QStringLiteral("because another client connected with the same client id"));
        return;
    }
    if (m_protocolSwitched) {
        // Refused for its protocol: the same attempt in MQTT 3.1.1, at once.
        m_protocolSwitched = false;
        attempt();
        return;
    }
    // The broker's own word, where it gave one (an MQTT 5 reason code; below
    // 128 the callback carries libmosquitto's error numbers instead).
    const bool brokerSaid = brokerReason >= 128;
    QString why = rc == MOSQ_ERR_SUCCESS ? errorText(MOSQ_ERR_NO_CONN) : reason;
    if (brokerSaid)
        why = QString::fromUtf8(mosquitto_reason_string(brokerReason));
    if (wasConnected) {
        const bool steady = m_connectedFor.elapsed() >= steadyAfterMs;
        if (steady)
            m_backoff.reset();
        // A broker that does not say so (MQTT 3.1.1, mosquitto before 2.0.15)
        // just closes the connection of a client whose id another one took:
        // connections it ends again and again right after accepting them,
        // while every new attempt is accepted at once, are that.
        m_shortLosses = steady || brokerSaid || rc != MOSQ_ERR_CONN_LOST ? 0 : m_shortLosses + 1;
        if (m_shortLosses >= shortLossesTakenOver) {
            takenOver(QStringLiteral("each time within seconds of accepting it, %1 times in a row and "
                                     "without a reason: most likely another client connects with the "
                                     "same client id")
                          .arg(m_shortLosses));
            return;
        }
        QString text = QStringLiteral("MQTT: connection to %1:%2 lost (%3); %4 messages wait")
                           .arg(m_settings.host)
                           .arg(m_settings.port)
                           .arg(why)
                           .arg(m_queue.size());
        // MQTT 3.1.1 says nothing when another client takes the id over.
        if (!steady && !brokerSaid)
            text += QStringLiteral(". It ended soon after the broker accepted it: another "
                                   "client may be using the client id \"%1\"")
                        .arg(m_settings.clientId);
        emit notice(text);
        m_failureSaid = true;
    } else {
        m_shortLosses = 0; // no connection: the broker is away or refuses
    }
    if (!wasConnected && m_protocol == 5 && (rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_MALFORMED_PACKET)) {
        // A broker that does not speak MQTT 5 may answer with a 3.1.1 refusal.
        useMqtt311();
        attempt();
        return;
    }
    retryLater(why);
}

// Another client connected with this session's client id and the broker gave
// it the session. Taking it back would drop that client, which would take it
// back in turn: both buses would flap for ever. Said once; no more attempts.
void MqttSession::takenOver(const QString& how)
{
    m_takenOver = true;
    m_retry->stop();
    emit notice(QStringLiteral("MQTT: the broker %1:%2 ended this connection %4 \"%3\" (session "
                               "taken over). Publishing stops until the program is restarted: give "
                               "every bus its own [Mqtt] ClientId, or leave ClientId unset (the "
                               "default is unique to the bus's Prefix and machine).")
                    .arg(m_settings.host)
                    .arg(m_settings.port)
                    .arg(m_settings.clientId, how));
}

void MqttSession::useMqtt311()
{
    m_protocol = 4;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
}

void MqttSession::stop()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_mosq)
        return;
    m_retry->stop();
    if (m_network.joinable()) {
        if (m_connected && m_subscription.isEmpty())
            sayOffline();
        // Connected, the network thread ends once the disconnect is written;
        // still connecting, it ends at once.
        m_stopGraceMs.store(m_connected ? stopGraceMs : 0);
        {
            const std::lock_guard<std::mutex> lock(m_receivedMutex);
        }
        m_receivedRoom.notify_all(); // a network thread waiting for room goes on
        mosquitto_disconnect(m_mosq);
        m_network.join();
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

// `offline` on the status topic, and a short wait for its acknowledgement:
// then every acknowledgement due has been read (they come in order) and the
// disconnect that follows ends the connection cleanly.
void MqttSession::sayOffline()
{
    const QByteArray statusTopic = m_prefix + "/status";
    {
        const std::lock_guard<std::mutex> lock(m_offlineMutex);
        if (mosquitto_publish(m_mosq, &m_offlineMid, statusTopic.constData(),
                              static_cast<int>(offline.size()), offline.constData(), qos, true)
            != MOSQ_ERR_SUCCESS)
            return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopGraceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            const std::lock_guard<std::mutex> lock(m_offlineMutex);
            if (m_offlineAcknowledged)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void MqttSession::enqueue(MqttMessage message)
{
    TAVRIX_ON_OWN_THREAD(this);
    m_queue.push(std::move(message));
    if (m_connected)
        send();
}

// The network thread: hand the news over, touch nothing else.
void MqttSession::onConnect(mosquitto*, void* self, int rc)
{
    auto* session = static_cast<MqttSession*>(self);
    QMetaObject::invokeMethod(session, [session, rc] { session->connected(rc); }, Qt::QueuedConnection);
}

void MqttSession::onPublish(mosquitto*, void* self, int mid)
{
    auto* session = static_cast<MqttSession*>(self);
    {
        const std::lock_guard<std::mutex> lock(session->m_offlineMutex);
        if (session->m_offlineMid != 0 && mid == session->m_offlineMid)
            session->m_offlineAcknowledged = true;
    }
    QMetaObject::invokeMethod(session, [session, mid] { session->published(mid); },
                              Qt::QueuedConnection);
}

// The network thread: the reason the broker gave for ending the connection
// (MQTT 5), or libmosquitto's own error when it did not.
void MqttSession::onDisconnect(mosquitto*, void* self, int reason, const mosquitto_property*)
{
    static_cast<MqttSession*>(self)->m_brokerReason.store(reason);
}

// The network thread: a copy of the message waits for the session's thread,
// which is woken once for all that come before it takes them.
void MqttSession::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* session = static_cast<MqttSession*>(self);
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(session->m_receivedMutex);
        session->m_receivedRoom.wait(lock, [session] {
            return session->m_receivedBytes < readerBacklogBytes || session->m_stopGraceMs.load() >= 0;
        });
        wake = session->m_received.empty();
        session->m_received.push_back(
            Received{QByteArray(message->topic),
                     QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                     message->retain});
        session->m_receivedBytes += session->m_received.back().topic.size() + message->payloadlen;
    }
    if (wake)
        QMetaObject::invokeMethod(session, [session] { session->deliverReceived(); }, Qt::QueuedConnection);
}

void MqttSession::deliverReceived()
{
    TAVRIX_ON_OWN_THREAD(this);
    std::vector<Received> taken;
    bool more = false;
    {
        const std::lock_guard<std::mutex> lock(m_receivedMutex);
        while (!m_received.empty() && static_cast<int>(taken.size()) < deliverySlice) {
            m_receivedBytes -= m_received.front().topic.size() + m_received.front().payload.size();
            taken.push_back(std::move(m_received.front()));
            m_received.pop_front();
        }
        more = !m_received.empty();
    }
    m_receivedRoom.notify_all();
    if (more)
        QMetaObject::invokeMethod(this, [this] { deliverReceived(); }, Qt::QueuedConnection);
    for (const Received& message : taken)
        emit received(message.topic, message.payload, message.retained);
}

void MqttSession::connected(int rc)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_mosq)
        return;
    if (rc != 0) {
        // A broker of MQTT 3.1.1 only: the network thread ends behind this
        // and networkEnded() tries again in that protocol.
        if (m_protocol == 5
            && (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
            useMqtt311();
            m_protocolSwitched = true;
            return;
        }
        // The network thread ends behind this and the next attempt is planned.
        if (!m_failureSaid) {
            emit notice(QStringLiteral("MQTT: broker %1:%2 refused the connection: %3; retrying")
                            .arg(m_settings.host)
                            .arg(m_settings.port)
                            .arg(QString::fromUtf8(m_protocol == 5 ? mosquitto_reason_string(rc)
                                                                   : mosquitto_connack_string(rc))));
            m_failureSaid = true;
        }
        return;
    }
    m_connected = true;
    m_connectedFor.start();
    // The waits between attempts start again only once this connection has
    // lasted (networkEnded): one the broker drops at once is no reason to hurry.
    m_failureSaid = false;
    emit connectionChanged(true);
    emit notice(QStringLiteral("MQTT: connected to %1:%2").arg(m_settings.host).arg(m_settings.port));
    if (!m_subscription.isEmpty()) {
        // A clean session: the broker sends the retained messages again,
        // so a reader has every bus's state after each reconnect.
        const int subscribed =
            mosquitto_subscribe(m_mosq, nullptr, m_subscription.constData(), m_subscriptionQos);
        if (subscribed != MOSQ_ERR_SUCCESS)
            emit notice(QStringLiteral("MQTT: cannot subscribe to %1: %2")
                            .arg(QString::fromUtf8(m_subscription), errorText(subscribed)));
    } else {
        const QByteArray statusTopic = m_prefix + "/status";
        mosquitto_publish(m_mosq, nullptr, statusTopic.constData(), static_cast<int>(online.size()),
                          online.constData(), qos, true);
        // A clean session: a command sent while this bus was away is not
        // delivered later (it would have expired anyway).
        if (!m_commands.isEmpty()) {
            const int subscribed = mosquitto_subscribe(m_mosq, nullptr, m_commands.constData(), qos);
            if (subscribed != MOSQ_ERR_SUCCESS)
                emit notice(QStringLiteral("MQTT: cannot subscribe to %1: %2")
                                .arg(QString::fromUtf8(m_commands), errorText(subscribed)));
        }
    }
    reportDrops();
    m_inFlight.clear();
    m_queue.rewind();
    send();
}

void MqttSession::published(int mid)
{
    TAVRIX_ON_OWN_THREAD(this);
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
            // The connection is going; its end rewinds the queue.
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
