#pragma once

#include "history/HistoryAsk.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryDialect.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>

// The site history read: the search of the lines (words, bus, unit, time
// range, a match's neighbouring lines of its unit, paging newest first), the
// alarm history (occurrences with durations, who acknowledged, counts per
// unit) and a unit's timeline (answers, misses, lines, lost periods and alarms
// in buckets). The same statements on SQLite and PostgreSQL; where they
// differ is HistoryDialect's.
//
// One owner: the object and its read-only connection belong to the thread
// that made it (HistoryReader's). Each statement is bounded in time
// (statementLimitMs) and each answer in size (HistoryAsk's limits), so a
// question costs at most a few seconds of that thread and never the board's.
class HistoryQuery {
public:
    static constexpr int statementLimitMs = 3000;
    // A timeline reads at most this many state changes and alarms of its unit.
    static constexpr int maxTimelineRows = 50000;
    // The alarm counts list at most this many units.
    static constexpr int maxCountRows = 500;

    struct Answer {
        int status = 200; // 200; 404 nothing of that name; 503 the history cannot answer now
        QJsonObject body; // the answer, or {"error": text}
    };

    explicit HistoryQuery(const HistoryDatabase& database);
    ~HistoryQuery();
    HistoryQuery(const HistoryQuery&) = delete;
    HistoryQuery& operator=(const HistoryQuery&) = delete;

    // Opens the connection when it is not open (read-only; an SQLite file
    // must exist). False with the reason.
    bool open(QString* error);
    bool isOpen() const;

    Answer answer(const HistoryAsk& ask);

private:
    Answer search(const HistoryAsk& ask);
    Answer alarms(const HistoryAsk& ask);
    Answer timeline(const HistoryAsk& ask);
    Answer failed(const QString& what, const QString& errorText);
    bool readBuses(QString* error);
    qint64 busId(const QString& prefix) const;
    void close();

    HistoryDatabase m_database;
    QString m_connection; // this object's connection name
    std::unique_ptr<HistoryDialect> m_dialect;
    QHash<qint64, QString> m_prefixes; // buses.id -> prefix
    QHash<qint64, QString> m_names;    // buses.id -> friendly name
};
