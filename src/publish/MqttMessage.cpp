/*
 * Builds the outgoing broker messages, one factory per kind. Each factory sets the kind, the topic
 * under the prefix, the payload bytes and whether the broker retains the message. Only the unit
 * state, alarm list and bus name are retained, so a late subscriber gets their last value.
 */
#include "publish/MqttMessage.h"

#include "publish/JournalMessage.h"
#include "publish/LineMessage.h"
#include "publish/UnitStateSnapshot.h"

QByteArray MqttMessage::unitTopic(const QByteArray& prefix, int unit, const char* leaf)
{
    // The unit is zero-padded to two digits, so prefix "site/A", unit 7 and leaf "line" give
    // "site/A/unit/07/line".
    return prefix + "/unit/" + QByteArray::number(unit).rightJustified(2, '0') + '/' + leaf;
}

MqttMessage MqttMessage::line(const QByteArray& prefix, int unit, const QDateTime& time,
                              const QByteArray& text)
{
    MqttMessage message;
    message.kind = Kind::Line;
    message.topic = unitTopic(prefix, unit, "line");
    // The line's JSON is built here, on whichever thread calls this factory.
    message.payload = LineMessage::fromBus(unit, time, text).toPayload();
    return message;
}

MqttMessage MqttMessage::unitState(const QByteArray& prefix, int unit, const UnitStateSnapshot& state)
{
    MqttMessage message;
    message.kind = Kind::State;
    message.topic = unitTopic(prefix, unit, "state");
    message.payload = state.toJson(unit);
    message.retain = true;
    return message;
}

MqttMessage MqttMessage::alarms(const QByteArray& prefix, const QByteArray& json)
{
    MqttMessage message;
    message.kind = Kind::Alarms;
    message.topic = prefix + "/alarms";
    // The alarm list arrives already serialized and is sent unchanged.
    message.payload = json;
    message.retain = true;
    return message;
}

MqttMessage MqttMessage::journal(const QByteArray& prefix, const QByteArray& line)
{
    MqttMessage message;
    message.kind = Kind::Journal;
    message.topic = prefix + "/journal";
    message.payload = JournalMessage::fromJournal(line).toPayload();
    return message;
}

MqttMessage MqttMessage::busName(const QByteArray& prefix, const QString& name)
{
    MqttMessage message;
    message.kind = Kind::Name;
    message.topic = prefix + "/name";
    // An empty name gives an empty retained payload, which clears an earlier name.
    message.payload = name.toUtf8();
    message.retain = true;
    return message;
}

MqttMessage MqttMessage::command(const QByteArray& topic, const QByteArray& payload)
{
    MqttMessage message;
    message.kind = Kind::Command;
    message.topic = topic;
    message.payload = payload;
    return message;
}
