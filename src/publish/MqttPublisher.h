#pragma once

#include "publish/MqttSettings.h"
#include "publish/UnitStateSnapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>

class MqttSession;

// Publishes the bus to an MQTT broker through libmosquitto:
//   <prefix>/status          retained "online", "offline" as the last will
//   <prefix>/unit/NN/state   retained JSON of the unit's health
//   <prefix>/unit/NN/line    each logged line as JSON, QoS 1
//   <prefix>/journal         each journal line, QoS 1
//   <prefix>/alarms          retained JSON array of the active alarms
//   <prefix>/name            retained friendly name of the bus ([Bus] Name)
//   <prefix>/commandresult   the answer to a site board's command
// and, with [Mqtt] AcceptCommands=true, listens to <prefix>/command/#.
//
// Threads: the publisher object belongs to the thread that made it (the bus
// thread); its publish methods are called there, or connected (queued) from
// any other thread, and check it. They only post a copy of their arguments to
// the session, which runs on a thread of the publisher's own and alone owns
// the queue and the connection; each connection's network thread reports to
// the session. So a caller never waits for the broker, nor for the queue.
//
// While the broker is away messages wait in a bounded queue and go out in
// order after the reconnect; when it is full the oldest lines go first and
// messagesDropped() counts them.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    explicit MqttPublisher(const MqttSettings& settings, QObject* parent = nullptr);
    // Says "offline" when connected and waits for the session to stop.
    ~MqttPublisher() override;

    // Starts the session thread and the connection.
    void start();

    // The journal's wording for dropped messages.
    static QString droppedText(quint64 count);

public slots:
    void publishLine(int unit, const QDateTime& time, const QByteArray& text);
    void publishUnitState(int unit, const UnitStateSnapshot& state);
    void publishJournal(const QByteArray& line);
    // The active alarm list, as AlarmListMessage::toPayload() makes it.
    void publishAlarms(const QByteArray& json);
    void publishBusName(const QString& name);
    // The answer to a board's command (BoardCommandResult::toPayload()).
    void publishCommandResult(const QByteArray& payload);

signals:
    // Connection news and faults, for the status bar and the journal. Never
    // carries the password.
    void notice(const QString& text);
    // `count` messages were dropped for room (when the connection returns, and
    // every minute while it stays away); the wiring writes droppedText() to
    // the journal.
    void messagesDropped(quint64 count);
    void connectionChanged(bool connected);
    // Every message handed in so far is acknowledged by the broker;
    // `acknowledged` counts the acknowledgements since the start.
    void drained(quint64 acknowledged);
    // A message of <prefix>/command/# (with [Mqtt] AcceptCommands=true), on
    // the publisher's thread.
    void commandReceived(const QByteArray& topic, const QByteArray& payload);

private:
    QByteArray m_prefix;
    QThread m_thread;
    MqttSession* m_session;
};
