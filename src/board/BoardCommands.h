#pragma once

#include "board/BoardUsers.h"
#include "publish/BoardCommand.h"
#include "publish/MqttMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>

class BoardModel;
struct BoardOptions;
class QTimer;

// The board's side of an operator's command: a request of the page (an
// alarm of the list, named by bus, unit and raised time) becomes a
// BoardCommand with a fresh id and an expiry, published to that bus's
// <prefix>/command/<action>; the bus's answer on <prefix>/commandresult
// goes to the pages. Every command is journaled here (sent, answered, or
// not answered in time), as the bus journals it on its side.
//
// Only an operator's request gets here (BoardServer checks the token, the
// page's origin and its page token first); this checks what it asks for:
// an alarm the board shows, of a bus it trusts, at a bounded rate per user.
class BoardCommands : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int perUserPerMinute = 30;
        int pending = 256; // commands waiting for their answer, site-wide
    };
    struct Answer {
        int status = 202;
        QJsonObject body;
    };

    BoardCommands(const BoardModel& model, const BoardOptions& options, QObject* parent = nullptr);

    // The page's request (JSON: action, bus, unit, raised, and for "shelve"
    // minutes and reason) by `user` from `peer`.
    Answer submit(const BoardUsers::User& user, const QByteArray& body, const QHostAddress& peer,
                  const QDateTime& now);
    // A message of the broker. True when it is a command's or an answer's,
    // which are this object's and not the model's.
    bool take(const QByteArray& topic, const QByteArray& payload, const QDateTime& now);
    // Commands whose time ran out unanswered are said so; run every few seconds.
    void expire(const QDateTime& now);

signals:
    // For the broker (MqttSession::enqueue).
    void send(const MqttMessage& message);
    // A line for the board's journal.
    void journal(const QString& text);
    // For every page: {"type":"commandResult","id":..,"bus":..,"unit":..,
    // "action":..,"done":..,"text":..}.
    void resultReady(const QJsonObject& result);
    void boundHit(const QString& bound, const QString& detail);

private:
    struct Pending {
        BoardCommand command;
        QString peer;
    };
    bool withinRate(const QString& user, const QDateTime& now);
    bool showsAlarm(const QString& bus, int unit, const QDateTime& raised) const;
    void tell(const Pending& pending, bool done, const QString& text);

    const BoardModel& m_model;
    const BoardOptions& m_options;
    Limits m_limits;
    QHash<QByteArray, Pending> m_pending; // by id
    QHash<QString, std::deque<QDateTime>> m_recent; // user -> commands of the last minute
    QTimer* m_expiry = nullptr;
};
