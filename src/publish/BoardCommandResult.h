#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

// What the master of a bus did with a board's command, on <prefix>/commandresult
// (QoS 1, not retained):
//   {"id":"5f0c...","action":"acknowledge","unit":12,"user":"jdoe","done":true,
//    "text":"acknowledged","at":"2026-12-13T14:05:00.120Z"}
// "done" false with the reason in "text" ("expired", "replayed", "unknown
// alarm", ...). A command too damaged to have an id is answered with id "".
struct BoardCommandResult {
    static constexpr qsizetype maxPayloadBytes = 2048;
    static constexpr qsizetype maxTextLength = 300;

    QByteArray id;
    QByteArray action;
    int unit = -1;
    QString user;
    bool done = false;
    QString text;
    QDateTime at;

    static QByteArray topic(const QByteArray& prefix) { return prefix + "/commandresult"; }

    QJsonObject toJson() const;
    QByteArray toPayload() const;
    // Nothing for a payload that is not one; texts are cut to their bounds.
    static std::optional<BoardCommandResult> fromPayload(const QByteArray& payload);
};

Q_DECLARE_METATYPE(BoardCommandResult)
