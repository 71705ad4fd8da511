#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "publish/UnitStatePacer.h"

#include <QElapsedTimer>
#include <memory>

class BoardCommandReceiver;
class BusCore;
class MqttPublisher;
class QTimer;

// What the bus core sees, published to the MQTT broker of the settings file's
// [Mqtt] section: each logged line, the journal, the active alarm list and
// the units' states (looked at four times a second: what a person sees goes
// out when it changes, the counters at most every 10 s, see UnitStatePacer).
// Off without that section; a bad section is said in the journal. With
// AcceptCommands=true it also takes the site board's commands (BoardCommandReceiver). The core
// owns it (BusCore::startPublishing), so the console and the logger share it.
class BusPublishing : public QObject {
    Q_OBJECT
public:
    // `busPort` names the bus in the default topic prefix ("COM1").
    BusPublishing(BusCore& core, const QString& busPort, QObject* parent = nullptr);
    ~BusPublishing() override;

    bool enabled() const { return m_publisher != nullptr; }

private:
    void publishLine(int unit, const QDateTime& time, const QByteArray& line);
    void publishChangedStates();
    void publishAlarms();

    BusCore& m_core;
    std::unique_ptr<MqttPublisher> m_publisher;
    QTimer* m_stateTimer = nullptr;
    UnitStatePacer m_pacer;
    QElapsedTimer m_since;
    QByteArray m_publishedAlarms;
    // The site board's commands, with [Mqtt] AcceptCommands=true.
    BoardCommandReceiver* m_commands = nullptr;
};
