#pragma once

#include <QByteArray>
#include <QDateTime>

struct UnitStateSnapshot;

// One message waiting for the broker: its topic under the prefix, its bytes.
// Every message goes out with QoS 1, so a message is done when the broker
// acknowledges it.
struct MqttMessage {
    enum class Kind { Line, State, Journal, Alarms, Name };

    Kind kind = Kind::Line;
    QByteArray topic;
    QByteArray payload;
    bool retain = false;

    qint64 size() const { return topic.size() + payload.size(); }

    // <prefix>/unit/NN/line: {"time":..., "unit":N, "text":...}; the bytes of
    // the text are Latin-1 characters, so every byte above 127 stays the
    // character it is (as UTF-8 in the JSON).
    static MqttMessage line(const QByteArray& prefix, int unit, const QDateTime& time,
                            const QByteArray& text);
    // <prefix>/unit/NN/state, retained.
    static MqttMessage unitState(const QByteArray& prefix, int unit, const UnitStateSnapshot& state);
    // <prefix>/alarms, retained: the active alarm list as JSON (AlarmListJson.h).
    static MqttMessage alarms(const QByteArray& prefix, const QByteArray& json);
    // <prefix>/journal: the journal line as UTF-8 text.
    static MqttMessage journal(const QByteArray& prefix, const QByteArray& line);

    // <prefix>/name, retained: the bus's friendly name as UTF-8 text; empty
    // (no name) clears an earlier one.
    static MqttMessage busName(const QByteArray& prefix, const QString& name);

    static QByteArray unitTopic(const QByteArray& prefix, int unit, const char* leaf);
};
