#pragma once

#include "history/HistoryAsk.h"
#include "history/HistoryDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class HistoryReader;
class QThread;

// The board's door to the site history: /api/search, /api/alarms/history and
// /api/unit/timeline. It checks a request's parameters on the board's thread
// (a bad one is answered 400 at once) and hands the question to the history's
// reader, which runs it on a thread of its own: a search that takes seconds
// never holds up the board's sockets and pages. At most maxWaiting questions
// are with the reader at once; more are answered 503 "busy".
class HistoryApi : public QObject {
    Q_OBJECT
public:
    static constexpr int maxWaiting = 16;
    using Reply = std::function<void(int status, const QByteArray& body)>;

    // `database`: the history's SQLite file or PostgreSQL server; none: no
    // history, for the reason in `problem`.
    HistoryApi(const std::optional<HistoryDatabase>& database, const QString& problem, QObject* parent = nullptr);
    ~HistoryApi() override;

    bool configured() const { return m_reader != nullptr; }
    // The route's kind for a path, or false when the path is none of them.
    static bool kindOf(const QString& path, HistoryAsk::Kind* kind);

    // Answers the request through `reply`: at once when it is refused, else
    // when the reader has answered (on this object's thread).
    void ask(HistoryAsk::Kind kind, const QUrl& url, const Reply& reply);

signals:
    // A bound bit (the reader was busy): for the journal.
    void boundHit(const QString& bound, const QString& detail);

private:
    void answered(quint64 id, int status, const QByteArray& body);

    QThread* m_thread = nullptr;
    HistoryReader* m_reader = nullptr;
    QString m_problem;
    QHash<quint64, Reply> m_waiting;
    quint64 m_nextId = 1;
};
