#pragma once

#include "history/HistorySchema.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSqlDatabase;

// Where the history's queries differ between SQLite and PostgreSQL, in one
// place: the full-text match of the lines and a read-only session with a time
// limit. Every other statement is the same text on both.
class HistoryDialect {
public:
    explicit HistoryDialect(HistorySchema::Dialect dialect);
    ~HistoryDialect();
    HistoryDialect(const HistoryDialect&) = delete;
    HistoryDialect& operator=(const HistoryDialect&) = delete;

    HistorySchema::Dialect dialect() const { return m_dialect; }

    // FROM and the start of WHERE for the lines (alias `l`) that hold every
    // word: one bound value follows, matchValue(words). A user's text never
    // becomes query syntax: on SQLite each word is one quoted FTS5 string, on
    // PostgreSQL the text goes through plainto_tsquery.
    //
    // `dense`: the words are in many lines (see isDense()): on SQLite the
    // lines are then read newest first along their time index and each one
    // tested against the word index, so the first page stops early instead
    // of sorting every match.
    QString linesMatching(bool dense = false) const;
    QString matchValue(const QStringList& words) const;
    // Whether every word is in more than denseRows lines (SQLite: the word
    // index's own counts; PostgreSQL: the most common words of its
    // statistics of the lines, anything else counts as rare).
    static constexpr qint64 denseRows = 2000;
    bool isDense(QSqlDatabase& db, const QStringList& words);
    // The lines' order, newest first. A rare word on PostgreSQL is ordered
    // by an expression: its planner then takes the word index and sorts the
    // few matches rather than walking every line back in time.
    QString newestFirst(bool dense) const;

    // Makes the session read-only and bounds each statement to `limitMs`
    // (PostgreSQL: settings of the session; SQLite: a progress handler on the
    // connection that interrupts a statement past its deadline, see
    // startStatement()). False with the reason.
    bool prepareSession(QSqlDatabase& db, int limitMs, QString* error);
    // Starts the clock of the next statement (SQLite; PostgreSQL times itself).
    void startStatement();
    // The last statement was stopped for taking too long.
    bool timedOut(const QString& errorText) const;

private:
    HistorySchema::Dialect m_dialect;
    struct Deadline;
    // The SQLite handler's: it must outlive the connection (the query closes
    // the connection before its dialect goes).
    std::unique_ptr<Deadline> m_deadline;
};
