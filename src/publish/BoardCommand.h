#pragma once

#include "alarms/AlarmShelf.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// An operator's command from the site board to the master of one bus, on
// <prefix>/command/<action> (QoS 1, not retained):
//   {"id":"5f0c...(32 hex)","action":"acknowledge","bus":"site/A","unit":12,
//    "raised":"2026-12-13T14:01:03.250Z","user":"jdoe",
//    "issued":"2026-12-13T14:05:00.000Z","expires":"2026-12-13T14:06:00.000Z"}
// and for "shelve" also "minutes" (1..480, the shelf's bound) and "reason"
// (1..200 characters).
// Where the site gives the board and its buses a command key, "mac" is the
// HMAC-SHA256 (hex) of the command's compact JSON without "mac" (keys in
// order, as Qt writes them) under that key.
// The alarm is named by its unit and the moment it was raised (to the
// second), which outlive the master's restart; its id in the book does not.
// The id makes a copy of the command recognisable, the expiry makes a late
// one void. Reading checks every field and bounds every size; a payload that
// is not a command is none, with the reason.
struct BoardCommand {
    enum class Action { Acknowledge, Shelve };

    static constexpr qsizetype maxPayloadBytes = 2048;
    static constexpr qsizetype idLength = 32;
    static constexpr qsizetype maxBusLength = 256;
    static constexpr qsizetype maxUserLength = 64;
    static constexpr qsizetype maxReasonLength = 200;
    static constexpr int maxShelveMinutes = AlarmShelf::maxMinutes;
    // How long a command the board sends stays good.
    static constexpr int lifetimeSeconds = 60;

    QByteArray id;
    Action action = Action::Acknowledge;
    QString bus;
    int unit = -1;
    QDateTime raised;
    QString user;
    QDateTime issued;
    QDateTime expires;
    int minutes = 0; // shelve
    QString reason;  // shelve
    QByteArray mac;  // hex, or empty when not signed

    static QByteArray actionName(Action action);
    static std::optional<Action> actionNamed(const QByteArray& name);
    // <prefix>/command/<action>
    static QByteArray topic(const QByteArray& prefix, Action action);
    QByteArray topic() const { return topic(bus.toUtf8(), action); }

    // A fresh random id (128 bits from the system's generator), as hex.
    static QByteArray newId();
    // A user name as the token file and a command may carry it: 1..64 of
    // letters, digits and . _ @ -; nothing else ever reaches a journal.
    static bool isUserName(const QString& name);

    QByteArray toPayload() const;
    // Sets `mac` for `key`; whether `mac` is right for `key`.
    void sign(const QByteArray& key);
    bool signedWith(const QByteArray& key) const;
    // The command in `payload`, or nothing with the reason in `why`.
    static std::optional<BoardCommand> fromPayload(const QByteArray& payload, QString* why);

    // "acknowledge Address 12 (raised 14:01:03)" in the local time of this machine,
    // "shelve Address 12 (raised ...) for 30 min: pump service".
    QString describe() const;
};
