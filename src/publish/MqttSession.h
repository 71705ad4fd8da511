#pragma once

#include "publish/MqttMessage.h"
#include "publish/MqttQueue.h"
#include "publish/MqttSettings.h"

#include <QObject>
#include <QString>

#include <unordered_map>

struct mosquitto;
struct UnitStateSnapshot;

// The connection to the broker and the queue of messages for it. It lives on
// the publisher's thread and owns all of its state there: the queue, the
// messages in flight, the connection flag. libmosquitto's network thread only
// reports (connected, disconnected, acknowledged) through queued invocations
// onto this object; nothing here is touched from that thread.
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

signals:
    void notice(const QString& text);
    void messagesDropped(quint64 count);
    void connectionChanged(bool connected);
    // Every queued message is acknowledged; `acknowledged` counts them all
    // since the start.
    void drained(quint64 acknowledged);

private:
    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onDisconnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);

    void connectFirst();
    void connected(int rc);
    void disconnected(int rc);
    void published(int mid);
    void send();
    void reportDrops();

    MqttSettings m_settings;
    QByteArray m_prefix;
    MqttQueue m_queue;
    mosquitto* m_mosq = nullptr;
    bool m_loopRunning = false;
    bool m_connected = false;
    int m_retryDelayMs = 1000;
    quint64 m_acknowledged = 0;
    // libmosquitto's message id -> the queue's sequence number.
    std::unordered_map<int, quint64> m_inFlight;
};
