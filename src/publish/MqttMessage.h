#pragma once

#include <QByteArray>
#include <QDateTime>

struct UnitStateSnapshot;

// One message waiting for the broker: its topic under the prefix, its bytes.
// Every message goes out with QoS 1, so a message is done when the broker
// acknowledges it.
struct MqttMessage {
    enum class Kind { Line, State, Journal, Alarms, Name, Command };

    Kind kind = Kind::Line;
    QByteArray topic;
    QByteArray payload;
    bool retain = false;

    qint64 size() const { return topic.size() + payload.size(); }

    // <prefix>/unit/NN/line (LineMessage.h).
    static MqttMessage line(const QByteArray& prefix, int unit, const QDateTime& time,
                            const QByteArray& text);
    // <prefix>/unit/NN/state, retained (UnitStateSnapshot.h).
    static MqttMessage unitState(const QByteArray& prefix, int unit, const UnitStateSnapshot& state);
    // <prefix>/alarms, retained: the active alarm list (AlarmListMessage.h).
    static MqttMessage alarms(const QByteArray& prefix, const QByteArray& json);
    // <prefix>/journal (JournalMessage.h).
    static MqttMessage journal(const QByteArray& prefix, const QByteArray& line);

    // <prefix>/name, retained: the bus's friendly name as UTF-8 text; empty
    // (no name) clears an earlier one.
    static MqttMessage busName(const QByteArray& prefix, const QString& name);

    // A board's command to a bus, or a bus's answer to one: QoS 1, not
    // retained (BoardCommand.h, BoardCommandResult.h).
    static MqttMessage command(const QByteArray& topic, const QByteArray& payload);

    static QByteArray unitTopic(const QByteArray& prefix, int unit, const char* leaf);
};
