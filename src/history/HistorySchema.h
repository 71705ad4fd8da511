#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The site history's tables, the same on SQLite and PostgreSQL, so that the
// writer and every query run unchanged on both; only the full-text search of
// the lines differs (SQLite: the FTS5 table `lines_fts`; PostgreSQL: the
// generated column `lines.tsv` with a GIN index).
//
// Times are BIGINT milliseconds since 1970 UTC. Flags are SMALLINT 0/1 (one
// type on both). A bus is its topic prefix, kept once in `buses`; the other
// tables name it by `buses.id`.
//
//   history_meta(key PRIMARY KEY, value)      "schema_version" = version
//   buses(id, prefix UNIQUE, name)            the bus's friendly name as last published
//   lines(id, bus, unit, at, text, n, day, seq, timed)
//       a unit's logged line. Live: `at` the bus's time, `n` its rank among
//       the unit's lines of the same millisecond (one reply's lines share
//       it), unique (bus, unit, at, n): a message delivered again is kept
//       once. From a day file: `day` (yyyy-mm-dd, the folder's date) and
//       `seq` (its line number, from 1), unique (bus, unit, day, seq); its
//       `at` is estimated (`timed` 0) from the live line before it, else
//       the day's start. A live line later found in a day file gets its
//       day and seq, so importing that day adds only the lines missing.
//   journal(id, bus, at, text, n, day, seq)
//       a journal line ("hh:mm:ss event"), `at` from its own clock text and
//       its day; unique (bus, at, text, n), `n` the rank of equal lines.
//   alarms(id, bus, unit, raised, name, text, acknowledged, acknowledged_at,
//          acknowledged_by, cleared, ended, priority, seen)
//       one occurrence, unique (bus, unit, raised), updated from each alarm
//       list the bus publishes; `ended` when it left the active list.
//   unit_states(id, bus, unit, at, state, lamp, alarm, lost, missing,
//               acknowledged, answers, misses)
//       a row per change of what a person sees of the unit; `state` is one
//       of "alarm", "lost", "missing", "answering".
//   bus_status(id, bus, at, status)           "online"/"offline" changes
//   imports(id, bus, day, file, size, lines, at)
//       the day files taken in by --import, unique (bus, day, file).
class HistorySchema {
public:
    static constexpr int version = 1;
    enum class Dialect { SQLite, PostgreSQL };

    static Dialect dialectOf(const QSqlDatabase& db);
    // The statements that make the schema on an empty database (idempotent:
    // IF NOT EXISTS throughout).
    static QStringList statements(Dialect dialect);
    // Makes the schema where it is missing, checks the version of one that
    // is there. False with the reason when the database cannot take it.
    static bool ensure(QSqlDatabase& db, QString* error);
    // The version the database says, 0 for none.
    static int storedVersion(QSqlDatabase& db);
};
