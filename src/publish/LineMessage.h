#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// <prefix>/unit/NN/line: one line a unit logged, as the daily log took it.
//   {"unit":12,"time":"2024-01-31T09:00:00.000Z","text":"FIRE ZONE 3"}
// The text is the line's bytes as Latin-1 characters (each byte above 127
// the character it is, UTF-8 in the JSON); a unit's own wall-clock text stays
// inside it, as logged. The board answers a page's lines in the same form.
struct LineMessage {
    int unit = -1;
    QDateTime time; // when the console took it
    QString text;

    static LineMessage fromBus(int unit, const QDateTime& time, const QByteArray& bytes);

    QJsonObject toJson() const;
    QByteArray toPayload() const;
    // Nothing for what is not a line of a unit 00..63 with its text.
    static std::optional<LineMessage> fromJson(const QJsonObject& object);
    static std::optional<LineMessage> fromPayload(const QByteArray& payload);

    bool operator==(const LineMessage& other) const
    {
        return unit == other.unit && time == other.time && text == other.text;
    }
};
