#pragma once

#include "publish/MqttMessage.h"
#include "publish/MqttQueue.h"
#include "publish/MqttSettings.h"
#include "publish/ReconnectBackoff.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct mosquitto;
class QTimer;

// The connection to the broker and the queue of messages for it. It lives on
// the publisher's thread and owns all of its state there: the queue, the
// messages in flight, the connection flag, the attempts to connect.
//
// Each connection has a network thread of its own that runs libmosquitto's
// loop until the connection ends, then ends itself; this object waits
// (ReconnectBackoff: 1 s doubling to 60 s) and makes the next attempt.
// libmosquitto's automatic reconnection is not used: its backoff does not
// double, and a connection that the broker ends soon after accepting it
// (another client with the same id, on MQTT 3.1.1, says nothing more) must
// not reset the waits: they start again only after a connection that lasted.
// MQTT 5 is spoken where the broker does: it may name the reason of its
// disconnect. A session taken over by another client with the same id (the
// broker says so, or ends the connection right after accepting it three
// times in a row) is said once and not taken back: the two would knock each
// other off for ever. The network thread only reports (connected, acknowledged, ended)
// through queued invocations onto this object; apart from the acknowledgement
// of `offline` at stop, under its lock, nothing here is touched from that
// thread.
class MqttSession : public QObject {
    Q_OBJECT
public:
    // Messages handed to libmosquitto and not yet acknowledged, at most.
    static constexpr int window = 100;
    // A connection that lasted this long starts the waits between attempts again.
    static constexpr int steadyAfterMs = 30 * 1000;
    // That many short connections in a row are another client with our id.
    static constexpr int shortLossesTakenOver = 3;

    // What the session is for, fixed when it is made: a publisher says
    // "online" and "offline" on its status topic and has its last will; a
    // reader subscribes to `filter` with `qos` on every connection, reports
    // each message by received(), and says nothing on a status topic (it is
    // not a bus).
    // A publisher may also listen to its own command topic (`commands`,
    // QoS 1): those messages come by received() too.
    struct Role {
        QByteArray filter; // empty: a publisher
        int qos = 0;
        QByteArray commands; // a publisher's command topic; empty: none

        static Role publisher(const QByteArray& commands = QByteArray()) { return Role{{}, 0, commands}; }
        static Role reader(const QByteArray& filter, int qos) { return Role{filter, qos, {}}; }
    };

    explicit MqttSession(MqttSettings settings, Role role = Role::publisher(), QObject* parent = nullptr);
    ~MqttSession() override;

    // Opens the connection (in the background: the broker may come later).
    void start();
    // Says `offline` on the status topic and disconnects, when connected.
    void stop();

    void enqueue(MqttMessage message);
    QByteArray prefix() const { return m_prefix; }

signals:
    void notice(const QString& text);
    void messagesDropped(quint64 count);
    void connectionChanged(bool connected);
    // Every queued message is acknowledged; `acknowledged` counts them all
    // since the start.
    void drained(quint64 acknowledged);
    // A message of the subscription (a reader), or of a publisher's command topic.
    void received(const QByteArray& topic, const QByteArray& payload, bool retained);

private:
    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);
    static void onMessage(mosquitto* mosq, void* self, const struct mosquitto_message* message);
    static void onDisconnect(mosquitto* mosq, void* self, int reason, const struct mqtt5__property* properties);

    void attempt();
    void retryLater(const QString& reason);
    void runNetwork();
    void networkEnded(int rc, const QString& reason, int brokerReason);
    void takenOver(const QString& how);
    void useMqtt311();
    void connected(int rc);
    void published(int mid);
    void send();
    void sayOffline();
    void reportDrops();
    void deliverReceived();

    MqttSettings m_settings;
    QByteArray m_prefix;
    const QByteArray m_subscription; // empty: a publisher
    const QByteArray m_commands;     // a publisher's command topic, or empty
    const int m_subscriptionQos;
    // Messages read by the network thread and not yet delivered here: one
    // wake-up carries all that came meanwhile, however busy the subscription,
    // handed on a slice at a time so that other events get their turn. Past
    // readerBacklogBytes the network thread waits (and the broker holds or
    // drops what comes, as it does for any slow reader).
    static constexpr qsizetype readerBacklogBytes = 16 * 1024 * 1024;
    static constexpr int deliverySlice = 256;
    struct Received {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };
    std::mutex m_receivedMutex;
    std::condition_variable m_receivedRoom;
    std::deque<Received> m_received;
    qsizetype m_receivedBytes = 0;
    MqttQueue m_queue;
    mosquitto* m_mosq = nullptr;
    std::thread m_network;
    // Set by stop(): how long the network thread may still run to write what
    // is queued (`offline`, the disconnect); -1 while not stopping.
    std::atomic<int> m_stopGraceMs{-1};
    // The `offline` sent at stop and whether the broker acknowledged it,
    // shared with the network thread: libmosquitto closes its socket right
    // behind the disconnect, and acknowledgements still unread then reset
    // the connection, which can make the broker lose the disconnect.
    std::mutex m_offlineMutex;
    int m_offlineMid = 0;
    bool m_offlineAcknowledged = false;
    ReconnectBackoff m_backoff;
    QTimer* m_retry = nullptr;
    // The failure of this run of attempts is said; the next ones are quiet.
    bool m_failureSaid = false;
    bool m_connected = false;
    // Another client took the client id over: no more attempts.
    bool m_takenOver = false;
    // Connections in a row that the broker ended soon after accepting them,
    // without a reason, while it accepted every attempt at once.
    int m_shortLosses = 0;
    // MQTT 5 until a broker refuses it, then 3.1.1.
    int m_protocol = 5;
    bool m_protocolSwitched = false; // refused for MQTT 5: try 3.1.1 at once
    // Since the broker accepted the connection.
    QElapsedTimer m_connectedFor;
    // The reason code of the broker's DISCONNECT (MQTT 5), set on the
    // network thread, read once its connection has ended; -1: none.
    std::atomic<int> m_brokerReason{-1};
    quint64 m_acknowledged = 0;
    // libmosquitto's message id -> the queue's sequence number.
    std::unordered_map<int, quint64> m_inFlight;
};
