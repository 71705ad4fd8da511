#pragma once

#include "publish/MqttMessage.h"
#include "publish/MqttQueue.h"
#include "publish/MqttSettings.h"
#include "publish/ReconnectBackoff.h"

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
// double. The network thread only reports (connected, acknowledged, ended)
// through queued invocations onto this object; apart from the acknowledgement
// of `offline` at stop, under its lock, nothing here is touched from that
// thread.
class MqttSession : public QObject {
    Q_OBJECT
public:
    // Messages handed to libmosquitto and not yet acknowledged, at most.
    static constexpr int window = 100;

    explicit MqttSession(MqttSettings settings, QObject* parent = nullptr);
    ~MqttSession() override;

    // Opens the connection (in the background: the broker may come later).
    void start();
    // Says `offline` on the status topic and disconnects, when connected.
    void stop();

    void enqueue(MqttMessage message);
    QByteArray prefix() const { return m_prefix; }

    // Makes this session a reader: on every connection it subscribes to
    // `filter` with `qos` and reports each message by received(). A reader
    // says nothing on a status topic: it is not a bus. Call before start().
    void subscribe(const QByteArray& filter, int qos);

signals:
    void notice(const QString& text);
    void messagesDropped(quint64 count);
    void connectionChanged(bool connected);
    // Every queued message is acknowledged; `acknowledged` counts them all
    // since the start.
    void drained(quint64 acknowledged);
    // A message of the subscription (a reader only).
    void received(const QByteArray& topic, const QByteArray& payload, bool retained);

private:
    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);
    static void onMessage(mosquitto* mosq, void* self, const struct mosquitto_message* message);

    void attempt();
    void retryLater(const QString& reason);
    void runNetwork();
    void networkEnded(int rc, const QString& reason);
    void connected(int rc);
    void published(int mid);
    void send();
    void sayOffline();
    void reportDrops();
    void deliverReceived();

    MqttSettings m_settings;
    QByteArray m_prefix;
    QByteArray m_subscription; // empty: a publisher
    int m_subscriptionQos = 0;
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
    quint64 m_acknowledged = 0;
    // libmosquitto's message id -> the queue's sequence number.
    std::unordered_map<int, quint64> m_inFlight;
};
