/*
 * Writes the site history: each batch of live lines, journal lines, bus names, bus statuses, unit
 * states and alarm lists goes into one transaction, and each import of a day file matches or adds
 * lines in a transaction of its own. Caches of bus ids, names, last statuses and last unit states
 * let unchanged values be skipped without a read. They are seeded from the database on first use,
 * and restored or cleared when a write rolls back or rows are removed. open must succeed before
 * the reads and writes, since they use the named connection it adds. Maintenance reads the size,
 * picks a cut time and removes old rows in bounded chunks.
 */
#include "history/HistoryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>

namespace {

// An invalid time binds as a NULL typed as a 64-bit integer, so the column gets NULL rather than a
// number; an alarm not yet acknowledged keeps acknowledged_at NULL.
QVariant timeOrNull(const QDateTime& moment)
{
    return moment.isValid() ? QVariant(moment.toMSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}

// Empty text binds as a typed NULL, so an alarm with no acknowledger stores NULL and the upsert's
// COALESCE keeps a name stored earlier.
QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// One word per state, checked in this order: a unit both in alarm and lost is "alarm", one both
// lost and missing is "lost".
QString stateWord(const UnitStateSnapshot& state)
{
    if (state.inAlarm)
        return QStringLiteral("alarm");
    if (state.lost)
        return QStringLiteral("lost");
    if (state.missing)
        return QStringLiteral("missing");
    return QStringLiteral("answering");
}

// The fields whose change adds a unit_states row, as lamp|alarm|lost|missing|acknowledged with
// flags as 0 or 1. Answers and misses are left out, so a change of counts alone writes nothing.
// writeState builds the same text from a stored row, so the two compare equal.
QString stateSignature(const UnitStateSnapshot& state)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(QString::fromLatin1(UnitStateSnapshot::lampName(state.lamp)))
        .arg(int(state.inAlarm))
        .arg(int(state.lost))
        .arg(int(state.missing))
        .arg(int(state.acknowledged));
}

// Bus in the high bits, unit in the low eight: bus 3, unit 5 gives (3 << 8) | 5 = 773.
qint64 unitKey(int bus, int unit)
{
    return (qint64(bus) << 8) | unit;
}

} // namespace

HistoryStore::HistoryStore(const QString& connectionName) : m_name(connectionName) {}

HistoryStore::~HistoryStore()
{
    close();
}

// Cuts the text to maxTextChars characters before replacing each NUL with U+FFFD, one character
// for one, so the stored length stays within that limit.
QString HistoryStore::cleanText(const QString& text)
{
    // PostgreSQL's text takes no NUL character; a unit may send one.
    QString clean = text.left(maxTextChars);
    clean.replace(QChar(0), QChar(0xFFFD));
    return clean;
}

// Milliseconds since 1970 at the first moment of the day in local time, the bound used for a day
// file's lines.
qint64 HistoryStore::dayStart(const QDate& day)
{
    return day.startOfDay().toMSecsSinceEpoch();
}

bool HistoryStore::open(const HistoryDatabase& where, QString* error)
{
    // Drops any earlier connection and its caches first, so the same name can be added again.
    close();
    m_where = where;
    const bool pg = where.kind == HistoryDatabase::Kind::PostgreSQL;
    // The connection is registered under this object's name; every later statement finds it by
    // that name.
    QSqlDatabase db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
    // An invalid connection here means the Qt SQL plugin for that kind is not installed.
    if (!db.isValid()) {
        *error = QStringLiteral("Qt has no %1 driver (Debian package %2)")
                     .arg(pg ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"),
                          pg ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite"));
        return false;
    }
    if (pg) {
        db.setHostName(where.host);
        db.setPort(where.port);
        db.setDatabaseName(where.database);
        db.setUserName(where.user);
        db.setPassword(QString::fromUtf8(where.password));
        // A server that does not answer fails the open after 10 s instead of blocking the caller.
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=tavrix-history"));
    } else {
        const QFileInfo file(where.path);
        // SQLite creates the file but not its folder, so the parent folder is made first.
        if (!QDir().mkpath(file.absolutePath())) {
            *error = QStringLiteral("cannot make the folder %1").arg(file.absolutePath());
            return false;
        }
        db.setDatabaseName(where.path);
        // A reader (the board) never waits on the writer in WAL; the writer
        // waits up to 5 s for another writer (an import beside the service).
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        // The driver's text names the server, never the password.
        *error = QStringLiteral("cannot open the history %1: %2")
                     .arg(where.display(), db.lastError().text().simplified());
        return false;
    }
    // Kept for sizeBytes, which reads the size differently per dialect.
    m_dialect = HistorySchema::dialectOf(db);
    QSqlQuery query(db);
    if (!pg) {
        // The indexes' pages of a busy site's last hours stay in memory: with
        // SQLite's default 2 MB every batch read its index pages back.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                   "PRAGMA foreign_keys=OFF", "PRAGMA temp_store=MEMORY",
                                   "PRAGMA cache_size=-32768"}) {
            if (!query.exec(QString::fromLatin1(pragma))) {
                *error = QStringLiteral("cannot set up the history %1: %2")
                             .arg(where.path, query.lastError().text());
                return false;
            }
        }
    } else {
        // Rows already committed are the record; a lost commit of the last
        // moment before a server crash is in the buses' day files.
        query.exec(QStringLiteral("SET synchronous_commit = off"));
    }
    // Makes the tables on a new database or checks the stored version; its reason is prefixed with
    // the database's name.
    if (!HistorySchema::ensure(db, error)) {
        *error = QStringLiteral("history %1: %2").arg(where.display(), *error);
        return false;
    }
    return true;
}

void HistoryStore::close()
{
    // The prepared block insert belongs to this connection, so it is dropped before the connection
    // is removed; the caches describe this database and go with it.
    m_lineBlock.reset();
    m_busIds.clear();
    m_lastState.clear();
    m_lastStatus.clear();
    m_names.clear();
    if (QSqlDatabase::contains(m_name)) {
        {
            // The handle lives in its own scope so no copy of it is left when removeDatabase runs.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool HistoryStore::isOpen() const
{
    // False before open and after close; the false argument looks the connection up without
    // opening it.
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase HistoryStore::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool HistoryStore::fail(const QString& what, const QSqlQuery& query, QString* error)
{
    *error = QStringLiteral("%1: %2").arg(what, query.lastError().text().simplified());
    return false;
}

bool HistoryStore::exec(QSqlQuery& query, QString* error)
{
    if (query.exec())
        return true;
    return fail(QStringLiteral("the history refused a write"), query, error);
}

// Returns the id for a prefix, adding the bus on first sight; -1 with error set when either
// statement fails.
int HistoryStore::busId(const QString& prefix, QString* error)
{
    const auto known = m_busIds.constFind(prefix);
    if (known != m_busIds.constEnd())
        return *known;
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // Insert-if-missing, then select, works alike on both dialects and gives the id whether the
    // bus is new or already stored.
    query.prepare(QStringLiteral("INSERT INTO buses (prefix) VALUES (?) ON CONFLICT (prefix) DO NOTHING"));
    query.addBindValue(prefix);
    if (!exec(query, error))
        return -1;
    query.prepare(QStringLiteral("SELECT id, name FROM buses WHERE prefix = ?"));
    query.addBindValue(prefix);
    if (!exec(query, error) || !query.next()) {
        // A select that succeeds yet finds no row leaves error empty, so a reason is given here.
        if (error->isEmpty())
            *error = QStringLiteral("the history lost the bus %1").arg(prefix);
        return -1;
    }
    const int id = query.value(0).toInt();
    m_busIds.insert(prefix, id);
    // Seeds the name cache from the stored name, so writeName skips a name equal to the one
    // already stored.
    m_names.insert(id, query.value(1).toString());
    return id;
}

bool HistoryStore::write(const Batch& batch, QString* error)
{
    if (!beginWrite(error))
        return false;
    // The caches follow the database: on a rollback they are read again.
    const auto states = m_lastState;
    const auto statuses = m_lastStatus;
    const auto names = m_names;
    const auto buses = m_busIds;
    // Lines go first; each later step runs only while ok holds, so the first failure stops the
    // rest and its reason stays in error.
    bool ok = writeLines(batch.lines, error);
    if (ok && !batch.journal.empty()) {
        QSqlQuery query(database());
        // Prepared once and rebound for every journal line; a line whose (bus, at, text, n) is
        // already stored is skipped by ON CONFLICT.
        query.prepare(QStringLiteral("INSERT INTO journal (bus, at, text, n) VALUES (?, ?, ?, ?) "
                                     "ON CONFLICT DO NOTHING"));
        for (const JournalLine& line : batch.journal) {
            const int bus = busId(line.bus, error);
            if (bus < 0) {
                ok = false;
                break;
            }
            query.bindValue(0, bus);
            query.bindValue(1, line.at);
            query.bindValue(2, cleanText(line.text));
            query.bindValue(3, line.n);
            if (!(ok = exec(query, error)))
                break;
        }
    }
    // The && short-circuits: after a failure no further name, status, state or alarm write is
    // tried.
    for (const BusName& name : batch.names)
        ok = ok && writeName(name, error);
    for (const BusStatus& status : batch.statuses)
        ok = ok && writeStatus(status, error);
    for (const UnitState& state : batch.states)
        ok = ok && writeState(state, error);
    for (const AlarmList& list : batch.alarmLists)
        ok = ok && writeAlarms(list, error);
    if (endWrite(ok, error))
        return true;
    // The rollback undid any buses added and rows written, so the caches go back to their copies
    // from before the batch.
    m_lastState = states;
    m_lastStatus = statuses;
    m_names = names;
    m_busIds = buses;
    return false;
}

bool HistoryStore::beginWrite(QString* error)
{
    QSqlDatabase db = database();
    if (db.transaction())
        return true;
    *error = QStringLiteral("the history refused a transaction: %1").arg(db.lastError().text().simplified());
    return false;
}

bool HistoryStore::endWrite(bool ok, QString* error)
{
    QSqlDatabase db = database();
    // Commit is tried only when every step succeeded; a refused commit gets its own reason, while
    // a failed step has already set error.
    if (ok && db.commit())
        return true;
    if (ok)
        *error = QStringLiteral("the history refused a commit: %1").arg(db.lastError().text().simplified());
    // Rollback runs on either failure, so none of the batch stays written.
    db.rollback();
    return false;
}

bool HistoryStore::writeLines(const std::vector<Line>& lines, QString* error)
{
    if (lines.empty())
        return true;
    QSqlDatabase db = database();
    const QString head = QStringLiteral("INSERT INTO lines (bus, unit, at, n, text) VALUES ");
    const QString row = QStringLiteral("(?, ?, ?, ?, ?)");
    const QString tail = QStringLiteral(" ON CONFLICT DO NOTHING");
    // Many rows per statement: one round trip to a server for a hundred lines.
    if (!m_lineBlock) {
        // Built once with lineBlockRows placeholder groups and kept across batches, so the long
        // statement is prepared once per connection.
        QStringList rows;
        for (int i = 0; i < lineBlockRows; ++i)
            rows << row;
        m_lineBlock = std::make_unique<QSqlQuery>(db);
        if (!m_lineBlock->prepare(head + rows.join(QStringLiteral(", ")) + tail)) {
            const bool failed = fail(QStringLiteral("the history cannot prepare its insert"), *m_lineBlock, error);
            m_lineBlock.reset();
            // The half-built query is dropped so the next batch tries to prepare again; failed is
            // false.
            return failed;
        }
    }
    QSqlQuery single(db);
    // Takes the lines left over after the full blocks.
    single.prepare(head + row + tail);
    size_t i = 0;
    // Binds one line's five values from position base; it resolves the bus first and may add it to
    // buses inside this transaction.
    const auto bind = [this, error](QSqlQuery& query, int base, const Line& line) {
        const int bus = busId(line.bus, error);
        if (bus < 0)
            return false;
        query.bindValue(base, bus);
        query.bindValue(base + 1, line.unit);
        query.bindValue(base + 2, line.at);
        query.bindValue(base + 3, line.n);
        query.bindValue(base + 4, cleanText(line.text));
        return true;
    };
    // With a block of 100 rows, 250 lines take two block statements and 50 single inserts. A row
    // already stored under (bus, unit, at, n) is skipped, so a message delivered again adds
    // nothing.
    for (; i + lineBlockRows <= lines.size(); i += lineBlockRows) {
        for (int k = 0; k < lineBlockRows; ++k) {
            // Row k's values start at k * 5, matching the five placeholders of each group.
            if (!bind(*m_lineBlock, k * 5, lines[i + k]))
                return false;
        }
        if (!exec(*m_lineBlock, error))
            return false;
    }
    for (; i < lines.size(); ++i) {
        if (!bind(single, 0, lines[i]) || !exec(single, error))
            return false;
    }
    return true;
}

bool HistoryStore::writeName(const BusName& name, QString* error)
{
    const int bus = busId(name.bus, error);
    if (bus < 0)
        return false;
    // Names are kept to 200 characters; a name equal to the cached one writes nothing.
    const QString text = name.name.left(200);
    if (m_names.value(bus) == text)
        return true;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE buses SET name = ? WHERE id = ?"));
    query.addBindValue(text);
    query.addBindValue(bus);
    if (!exec(query, error))
        return false;
    m_names.insert(bus, text);
    return true;
}

bool HistoryStore::writeStatus(const BusStatus& status, QString* error)
{
    const int bus = busId(status.bus, error);
    if (bus < 0)
        return false;
    QSqlQuery query(database());
    // First time for this bus: the cache is seeded with its newest stored status, or empty text
    // when it has none, so the first status after a restart is written only if it differs.
    if (!m_lastStatus.contains(bus)) {
        // Newest by time, then by id when two rows share a time.
        query.prepare(QStringLiteral("SELECT status FROM bus_status WHERE bus = ? ORDER BY at DESC, id DESC LIMIT 1"));
        query.addBindValue(bus);
        if (!exec(query, error))
            return false;
        m_lastStatus.insert(bus, query.next() ? query.value(0).toString() : QString());
    }
    // Only changes are stored: statuses online, online, offline on a new bus write two rows.
    if (m_lastStatus.value(bus) == status.status)
        return true;
    query.prepare(QStringLiteral("INSERT INTO bus_status (bus, at, status) VALUES (?, ?, ?)"));
    query.addBindValue(bus);
    query.addBindValue(status.at);
    query.addBindValue(status.status);
    if (!exec(query, error))
        return false;
    m_lastStatus.insert(bus, status.status);
    return true;
}

bool HistoryStore::writeState(const UnitState& state, QString* error)
{
    const int bus = busId(state.bus, error);
    if (bus < 0)
        return false;
    const qint64 key = unitKey(bus, state.unit);
    QSqlQuery query(database());
    // Seeds from the unit's newest stored row, rebuilt into the same signature text stateSignature
    // makes, so a restart does not repeat the last state.
    if (!m_lastState.contains(key)) {
        query.prepare(QStringLiteral("SELECT lamp, alarm, lost, missing, acknowledged FROM unit_states "
                                     "WHERE bus = ? AND unit = ? ORDER BY at DESC, id DESC LIMIT 1"));
        query.addBindValue(bus);
        query.addBindValue(state.unit);
        if (!exec(query, error))
            return false;
        m_lastState.insert(key, query.next() ? QStringLiteral("%1|%2|%3|%4|%5")
                                                   .arg(query.value(0).toString())
                                                   .arg(query.value(1).toInt())
                                                   .arg(query.value(2).toInt())
                                                   .arg(query.value(3).toInt())
                                                   .arg(query.value(4).toInt())
                                             : QString());
    }
    const QString signature = stateSignature(state.state);
    // An equal signature means nothing a person sees changed, and no row is written.
    if (m_lastState.value(key) == signature)
        return true;
    query.prepare(QStringLiteral("INSERT INTO unit_states (bus, unit, at, state, lamp, alarm, lost, missing, "
                                 "acknowledged, answers, misses) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(bus);
    query.addBindValue(state.unit);
    query.addBindValue(state.at);
    // The state word and lamp text are stored beside the flags; answers and misses are recorded
    // with the row but do not decide whether one is written.
    query.addBindValue(stateWord(state.state));
    query.addBindValue(QString::fromLatin1(UnitStateSnapshot::lampName(state.state.lamp)));
    query.addBindValue(int(state.state.inAlarm));
    query.addBindValue(int(state.state.lost));
    query.addBindValue(int(state.state.missing));
    query.addBindValue(int(state.state.acknowledged));
    query.addBindValue(qint64(state.state.answers));
    query.addBindValue(qint64(state.state.misses));
    if (!exec(query, error))
        return false;
    m_lastState.insert(key, signature);
    return true;
}

bool HistoryStore::writeAlarms(const AlarmList& list, QString* error)
{
    const int bus = busId(list.bus, error);
    if (bus < 0)
        return false;
    QSqlQuery query(database());
    // Keyed by (bus, unit, raised): a listed occurrence updates its row. COALESCE keeps an earlier
    // acknowledgement time, acknowledger, cleared time or priority when this list has none, and
    // ended returns to NULL because the occurrence is listed again.
    query.prepare(QStringLiteral(
        "INSERT INTO alarms (bus, unit, raised, name, text, acknowledged, acknowledged_at, acknowledged_by, "
        "cleared, priority, seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (bus, unit, raised) DO UPDATE SET name = excluded.name, text = excluded.text, "
        "acknowledged = excluded.acknowledged, "
        "acknowledged_at = COALESCE(excluded.acknowledged_at, alarms.acknowledged_at), "
        "acknowledged_by = COALESCE(excluded.acknowledged_by, alarms.acknowledged_by), "
        "cleared = COALESCE(excluded.cleared, alarms.cleared), "
        "priority = COALESCE(excluded.priority, alarms.priority), ended = NULL, seen = excluded.seen"));
    QSet<QPair<int, qint64>> listed;
    for (qsizetype i = 0; i < list.alarms.size(); ++i) {
        const AlarmRecord& alarm = list.alarms[i];
        if (!alarm.raised.isValid())
            continue; // an occurrence is known by its time
        // value() gives 0 for an index past the priorities list, and a priority of 0 or less is
        // stored as NULL.
        const int priority = list.priorities.value(i);
        // Each written occurrence is noted, so the pass below can find the open ones this list no
        // longer holds.
        listed.insert({alarm.unit, alarm.raised.toMSecsSinceEpoch()});
        query.bindValue(0, bus);
        query.bindValue(1, alarm.unit);
        query.bindValue(2, alarm.raised.toMSecsSinceEpoch());
        query.bindValue(3, alarm.name.left(200));
        query.bindValue(4, cleanText(alarm.text));
        query.bindValue(5, int(alarm.acknowledged));
        query.bindValue(6, timeOrNull(alarm.acknowledgedAt));
        query.bindValue(7, textOrNull(alarm.by.left(64)));
        query.bindValue(8, timeOrNull(alarm.cleared));
        query.bindValue(9, priority > 0 ? QVariant(priority) : QVariant(QMetaType(QMetaType::Int)));
        query.bindValue(10, list.seen);
        if (!exec(query, error))
            return false;
    }
    // What left the list has ended (cleared and acknowledged, or let go).
    QSqlQuery open(database());
    // Open rows of this bus, including those just written; an empty list ends every open
    // occurrence of the bus.
    open.prepare(QStringLiteral("SELECT id, unit, raised FROM alarms WHERE bus = ? AND ended IS NULL"));
    open.addBindValue(bus);
    if (!exec(open, error))
        return false;
    QList<qint64> ended;
    while (open.next()) {
        // An open row whose (unit, raised) is not in this list is marked ended at the list's seen
        // time.
        if (!listed.contains({open.value(1).toInt(), open.value(2).toLongLong()}))
            ended.append(open.value(0).toLongLong());
    }
    query.prepare(QStringLiteral("UPDATE alarms SET ended = ? WHERE id = ?"));
    for (const qint64 id : ended) {
        query.bindValue(0, list.seen);
        query.bindValue(1, id);
        if (!exec(query, error))
            return false;
    }
    return true;
}

bool HistoryStore::removeOlderThan(qint64 cutoff, int chunk, Removed* removed, bool* more, QString* error)
{
    // Deletes rows older than cutoff from each table in turn, at most chunk rows per table per
    // call; more tells the caller to call again.
    QSqlDatabase db = database();
    *more = false;
    struct Kind {
        const char* table;
        const char* condition;
        qint64 Removed::*count;
    };
    // alarms lose only ended occurrences, so a still-active alarm stays however old it is;
    // bus_status rows are removed but not counted.
    const Kind kinds[] = {
        {"lines", "at < ?", &Removed::lines},
        {"journal", "at < ?", &Removed::journal},
        {"unit_states", "at < ?", &Removed::states},
        {"bus_status", "at < ?", nullptr},
        {"alarms", "raised < ? AND ended IS NOT NULL", &Removed::alarms},
    };
    for (const Kind& kind : kinds) {
        // Each table's delete commits on its own, so a later failure keeps the chunks already
        // removed from earlier tables.
        if (!db.transaction()) {
            *error = db.lastError().text().simplified();
            return false;
        }
        QSqlQuery query(db);
        // The chunk is chosen by a subquery on id with LIMIT, one form for both dialects; the
        // table and condition come from the fixed list above.
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1 WHERE %2 LIMIT ?)")
                          .arg(QLatin1String(kind.table), QLatin1String(kind.condition)));
        query.addBindValue(cutoff);
        query.addBindValue(chunk);
        if (!exec(query, error) || !db.commit()) {
            db.rollback();
            if (error->isEmpty())
                *error = db.lastError().text().simplified();
            return false;
        }
        // With chunk 1000, 1000 rows gone means more may remain, so more is set; 400 gone means
        // this table is done for this cutoff.
        const int gone = query.numRowsAffected();
        if (kind.count)
            removed->*kind.count += gone;
        if (gone >= chunk)
            *more = true;
    }
    // States and statuses that went may be the last known ones.
    m_lastState.clear();
    m_lastStatus.clear();
    return true;
}

qint64 HistoryStore::sizeBytes()
{
    QSqlQuery query(database());
    // PostgreSQL reports the whole database's size; -1 when it cannot.
    if (m_dialect == HistorySchema::Dialect::PostgreSQL) {
        if (query.exec(QStringLiteral("SELECT pg_database_size(current_database())")) && query.next())
            return query.value(0).toLongLong();
        return -1;
    }
    qint64 values[3] = {-1, -1, -1};
    const char* pragmas[3] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
    for (int i = 0; i < 3; ++i) {
        if (query.exec(QString::fromLatin1(pragmas[i])) && query.next())
            values[i] = query.value(0).toLongLong();
    }
    if (values[0] < 0 || values[1] < 0 || values[2] < 0)
        return -1;
    return (values[0] - values[1]) * values[2];
}

qint64 HistoryStore::cutForFraction(double fraction)
{
    QSqlQuery query(database());
    // Two index look-ups, not an aggregate over the table.
    qint64 bounds[2] = {-1, -1};
    const char* ends[2] = {"SELECT at FROM lines ORDER BY at ASC LIMIT 1",
                           "SELECT at FROM lines ORDER BY at DESC LIMIT 1"};
    for (int i = 0; i < 2; ++i) {
        if (query.exec(QString::fromLatin1(ends[i])) && query.next())
            bounds[i] = query.value(0).toLongLong();
    }
    // -1 when lines is empty or a bound could not be read.
    if (bounds[0] < 0 || bounds[1] < bounds[0])
        return -1;
    // The fraction of the span of line times, clamped to 0..1, plus one: oldest 1000, newest 2000
    // and 0.25 give 1251; 1.0 gives 2001, past the newest line, so removing at < cut takes every
    // line.
    return bounds[0] + qint64(double(bounds[1] - bounds[0]) * std::clamp(fraction, 0.0, 1.0)) + 1;
}

QString HistoryStore::meta(const QString& key)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT value FROM history_meta WHERE key = ?"));
    query.addBindValue(key);
    // Empty text when the key is missing or the read fails.
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

bool HistoryStore::setMeta(const QString& key, const QString& value)
{
    // Inserts or replaces the value of key; false when refused, without a reason.
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO history_meta (key, value) VALUES (?, ?) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
    query.addBindValue(key);
    query.addBindValue(value);
    return query.exec();
}

qint64 HistoryStore::count(const QString& table)
{
    static const QStringList tables{QStringLiteral("lines"), QStringLiteral("journal"),
                                    QStringLiteral("alarms"), QStringLiteral("unit_states"),
                                    QStringLiteral("bus_status"), QStringLiteral("imports"),
                                    QStringLiteral("buses")};
    // Table names cannot be bound as parameters, so only these names go into the statement; any
    // other returns -1, as does a failed count.
    if (!tables.contains(table))
        return -1;
    QSqlQuery query(database());
    if (query.exec(QStringLiteral("SELECT count(*) FROM ") + table) && query.next())
        return query.value(0).toLongLong();
    return -1;
}

bool HistoryStore::importedAtSize(int bus, const QString& day, const QString& file, qint64 size)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT size FROM imports WHERE bus = ? AND day = ? AND file = ?"));
    query.addBindValue(bus);
    query.addBindValue(day);
    query.addBindValue(file);
    // True only when this file was taken in at exactly this size; a file that grew since, or was
    // never imported, reads false and is imported again.
    return query.exec() && query.next() && query.value(0).toLongLong() == size;
}

bool HistoryStore::importUnitDay(int bus, int unit, const QDate& day, const QStringList& lines, int* added,
                                 QString* error)
{
    *added = 0;
    if (!beginWrite(error))
        return false;
    // The whole day of one unit is one transaction; on failure added is reset because nothing of
    // it stays.
    QSqlDatabase db = database();
    const QString dayText = day.toString(Qt::ISODate);
    const qint64 start = dayStart(day);
    const qint64 end = dayStart(day.addDays(1));
    // The live lines of that day not yet matched with a file's line.
    struct Live {
        qint64 id;
        qint64 at;
        QString text;
    };
    // Only live lines without seq are candidates, ordered by time then rank, so lines matched by
    // an earlier import are not matched twice.
    std::vector<Live> live;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, at, text FROM lines WHERE bus = ? AND unit = ? AND at >= ? "
                                 "AND at < ? AND seq IS NULL ORDER BY at, n"));
    query.addBindValue(bus);
    query.addBindValue(unit);
    query.addBindValue(start);
    query.addBindValue(end);
    bool ok = exec(query, error);
    while (ok && query.next())
        live.push_back({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString()});
    QSqlQuery match(db);
    match.prepare(QStringLiteral("UPDATE lines SET day = ?, seq = ? WHERE id = ?"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO lines (bus, unit, at, text, day, seq, timed) "
                                  "VALUES (?, ?, ?, ?, ?, ?, 0) ON CONFLICT DO NOTHING"));
    // next walks the live lines; at is the time of the last matched live line, else the day's
    // start.
    size_t next = 0;
    qint64 at = start;
    for (qsizetype i = 0; ok && i < lines.size(); ++i) {
        const QString text = cleanText(lines[i]);
        // Only the next unmatched live line is compared: live A, C and file A, B, C match A as seq
        // 1, add B as seq 2 at A's time with timed 0, and match C as seq 3.
        if (next < live.size() && live[next].text == text) {
            at = live[next].at;
            match.bindValue(0, dayText);
            match.bindValue(1, int(i + 1));
            match.bindValue(2, live[next].id);
            ok = exec(match, error);
            ++next;
            continue;
        }
        insert.bindValue(0, bus);
        insert.bindValue(1, unit);
        insert.bindValue(2, at);
        insert.bindValue(3, text);
        insert.bindValue(4, dayText);
        insert.bindValue(5, int(i + 1));
        ok = exec(insert, error);
        // A conflict on (bus, unit, day, seq) means the line is already there from an earlier
        // import, so it is not counted.
        if (ok && insert.numRowsAffected() > 0)
            ++*added;
    }
    if (endWrite(ok, error))
        return true;
    *added = 0;
    return false;
}

bool HistoryStore::importJournalDay(int bus, const QDate& day, const QList<QPair<qint64, QString>>& lines,
                                    int* added, QString* error)
{
    *added = 0;
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = database();
    const QString dayText = day.toString(Qt::ISODate);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO journal (bus, at, text, n, day, seq) VALUES (?, ?, ?, ?, ?, ?) "
                                  "ON CONFLICT DO NOTHING"));
    // Equal lines of the same second are told apart by their rank, as the
    // live ingest ranks them.
    QHash<QPair<qint64, QString>, int> ranks;
    bool ok = true;
    for (qsizetype i = 0; ok && i < lines.size(); ++i) {
        const QString text = cleanText(lines[i].second);
        // The rank counts equal (time, text) pairs in file order: two equal lines in one second
        // get n 0 and 1, matching the rows the live ingest stored, which then conflict and are
        // skipped.
        const int n = ranks[{lines[i].first, text}]++;
        insert.bindValue(0, bus);
        insert.bindValue(1, lines[i].first);
        insert.bindValue(2, text);
        insert.bindValue(3, n);
        insert.bindValue(4, dayText);
        insert.bindValue(5, int(i + 1));
        ok = exec(insert, error);
        // Only rows really inserted count as added.
        if (ok && insert.numRowsAffected() > 0)
            ++*added;
    }
    if (endWrite(ok, error))
        return true;
    *added = 0;
    return false;
}

bool HistoryStore::noteImport(int bus, const QString& day, const QString& file, qint64 size, int lines,
                              QString* error)
{
    QSqlQuery query(database());
    // One row per (bus, day, file): importing again replaces its size, line count and time, and at
    // is when the import ran.
    query.prepare(QStringLiteral("INSERT INTO imports (bus, day, file, size, lines, at) VALUES (?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT (bus, day, file) DO UPDATE SET size = excluded.size, "
                                 "lines = excluded.lines, at = excluded.at"));
    query.addBindValue(bus);
    query.addBindValue(day);
    query.addBindValue(file);
    query.addBindValue(size);
    query.addBindValue(lines);
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    return exec(query, error);
}
