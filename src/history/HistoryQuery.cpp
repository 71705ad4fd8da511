/*
 * Answers the board's read-only questions about the history: a word search through bus lines with
 * context around each hit, a page of alarms with per-unit counts, and one unit's timeline in fixed
 * time buckets. answer() opens a per-object named connection on demand, checks the schema version
 * and reloads the bus id maps before dispatching by the question's kind. Every statement is
 * preceded by the dialect's startStatement(), and failures become 503 answers through failed(),
 * which closes the connection unless only the time limit was hit. Search and alarm pages run
 * newest first and continue from a (time, id) cursor.
 */
#include "history/HistoryQuery.h"

#include "publish/SiteTime.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Stored times are milliseconds since the epoch, turned into UTC and given SiteTime's JSON form.
QJsonValue timeJson(qint64 ms)
{
    return SiteTime::json(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

// A NULL column, such as an alarm never cleared, becomes JSON null rather than time zero.
QJsonValue timeOrNull(const QVariant& value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : timeJson(value.toLongLong());
}

// A counter shared by all instances gives each HistoryQuery its own connection name
// (tavrix-history-read-0, -1, …), so closing one never removes another's connection.
QString connectionName()
{
    static QAtomicInt next;
    return QStringLiteral("tavrix-history-read-%1").arg(next.fetchAndAddRelaxed(1));
}

// Milliseconds of [a, b) within each bucket [from + k w, from + (k+1) w).
void cover(qint64 a, qint64 b, qint64 from, qint64 width, std::vector<qint64>& buckets)
{
    // Clips [a, b) to the bucket span, then walks bucket by bucket: with from 0, width 10 and
    // three buckets, [5, 23) adds 5, 10 and 3. Time outside the span is dropped, and an empty or
    // reversed interval adds nothing.
    const qint64 to = from + width * qint64(buckets.size());
    a = std::max(a, from);
    b = std::min(b, to);
    for (qint64 k = (a - from) / width; a < b && k < qint64(buckets.size()); ++k) {
        const qint64 end = std::min(b, from + (k + 1) * width);
        buckets[size_t(k)] += end - a;
        a = end;
    }
}

// `amount` spread evenly over [a, b), the share of each bucket added.
void spread(qint64 a, qint64 b, double amount, qint64 from, qint64 width, std::vector<double>& buckets)
{
    // An instant (b <= a) puts the whole amount in the bucket holding a, or nowhere if a lies
    // outside the span.
    if (b <= a) {
        const qint64 k = (a - from) / width;
        if (a >= from && k < qint64(buckets.size()))
            buckets[size_t(k)] += amount;
        return;
    }
    // Otherwise each bucket gets the amount times its share of [a, b): 90 over [5, 23) with width
    // 10 from 0 gives 25, 50 and 15. Shares outside the span are lost, so a counter rise reaching
    // back before `from` counts only in part.
    std::vector<qint64> share(buckets.size(), 0);
    cover(a, b, from, width, share);
    for (size_t k = 0; k < buckets.size(); ++k)
        buckets[k] += amount * double(share[k]) / double(b - a);
}

// A counter between two samples: what it rose by, or (it began again, a
// restarted bus master) its new value.
qint64 rise(qint64 before, qint64 after)
{
    // 120 then 150 gives 30; 120 then 7 gives 7, the counter having begun again.
    return after >= before ? after - before : after;
}

} // namespace

// Nothing is opened here; open() adds and opens the connection on the first question.
HistoryQuery::HistoryQuery(const HistoryDatabase& database) : m_database(database), m_connection(connectionName()) {}

HistoryQuery::~HistoryQuery()
{
    // Removes the named connection so the name's registration does not outlive the object.
    close();
}

void HistoryQuery::close()
{
    // database(name, false) only fetches the handle, and that temporary is gone before
    // removeDatabase, so no live handle holds the connection when it is removed.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    // Dropping the dialect makes isOpen() false, and the bus maps are read again on the next
    // answer.
    m_dialect.reset();
    m_prefixes.clear();
    m_names.clear();
}

bool HistoryQuery::isOpen() const
{
    // Open means all three: a dialect set by a successful open(), a registered connection, and its
    // handle still open.
    return m_dialect && QSqlDatabase::contains(m_connection)
           && QSqlDatabase::database(m_connection, false).isOpen();
}

bool HistoryQuery::open(QString* error)
{
    // Reuses a live connection; otherwise close() first clears whatever a half-finished or broken
    // earlier open left.
    if (isOpen())
        return true;
    close();
    const bool pg = m_database.kind == HistoryDatabase::Kind::PostgreSQL;
    // A SQLite file that does not exist yet is reported with a hint instead of being opened
    // read-only.
    if (!pg && !QFileInfo::exists(m_database.path)) {
        *error = QStringLiteral("there is no history at %1 yet (tavrix-history writes it)").arg(m_database.path);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_connection);
    if (pg) {
        db.setHostName(m_database.host);
        db.setPort(m_database.port);
        db.setDatabaseName(m_database.database);
        db.setUserName(m_database.user);
        db.setPassword(QString::fromUtf8(m_database.password));
        db.setConnectOptions(QStringLiteral("connect_timeout=5;application_name=tavrix-board"));
    } else {
        db.setDatabaseName(m_database.path);
        // Read-only: the board never writes the history. A writer holding the
        // file makes a reader wait at most this long.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    }
    // isValid() is false when the driver plugin cannot be loaded; the name is removed so a later
    // open() can add it again.
    if (!db.isValid()) {
        *error = QStringLiteral("Qt's SQL driver for the history is not installed (libqt6sql6-sqlite or libqt6sql6-psql)");
        QSqlDatabase::removeDatabase(m_connection);
        return false;
    }
    if (!db.open()) {
        // The driver's text names the server, never the password.
        *error = QStringLiteral("cannot open the history %1: %2").arg(m_database.display(), db.lastError().text());
        // Each failure path releases its own handle before removing the connection, so no open
        // handle refers to the removed name.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        return false;
    }
    // The dialect chosen from the open driver supplies the statement texts that differ between the
    // databases. prepareSession gets statementLimitMs, and a failure there closes everything.
    m_dialect = std::make_unique<HistoryDialect>(HistorySchema::dialectOf(db));
    if (!m_dialect->prepareSession(db, statementLimitMs, error)) {
        db = QSqlDatabase();
        close();
        return false;
    }
    const int version = HistorySchema::storedVersion(db);
    // Only the exact schema version is read: 0 means there are no tables yet, and any other
    // mismatch names both numbers.
    if (version != HistorySchema::version) {
        *error = version == 0 ? QStringLiteral("the history has no tables yet (tavrix-history makes them)")
                              : QStringLiteral("the history's schema is version %1, this board reads %2")
                                    .arg(version)
                                    .arg(HistorySchema::version);
        db = QSqlDatabase();
        close();
        return false;
    }
    return true;
}

// Both kinds of failure answer 503. A statement that ran past the time limit keeps the connection
// and asks for a narrower question; any other error closes it, so the next question reopens it.
HistoryQuery::Answer HistoryQuery::failed(const QString& what, const QString& errorText)
{
    Answer answer;
    answer.status = 503;
    if (m_dialect && m_dialect->timedOut(errorText)) {
        answer.body.insert(QStringLiteral("error"),
                           QStringLiteral("the %1 took longer than %2 s: narrow it (fewer days, a bus, a unit)")
                               .arg(what)
                               .arg(statementLimitMs / 1000));
        return answer;
    }
    answer.body.insert(QStringLiteral("error"), QStringLiteral("the history cannot be read: %1").arg(errorText));
    // The connection may be what failed: the next question opens it again.
    close();
    return answer;
}

bool HistoryQuery::readBuses(QString* error)
{
    // Loads every bus, up to 100000, into id→prefix and id→name maps. They are read again on each
    // answer, so a bus added since the last question is found.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    m_dialect->startStatement();
    if (!query.exec(QStringLiteral("SELECT id, prefix, name FROM buses ORDER BY id LIMIT 100000"))) {
        *error = query.lastError().text();
        return false;
    }
    m_prefixes.clear();
    m_names.clear();
    while (query.next()) {
        m_prefixes.insert(query.value(0).toLongLong(), query.value(1).toString());
        m_names.insert(query.value(0).toLongLong(), query.value(2).toString());
    }
    return true;
}

// A linear search over the prefixes; -1 means the history has no such bus.
qint64 HistoryQuery::busId(const QString& prefix) const
{
    for (auto it = m_prefixes.cbegin(); it != m_prefixes.cend(); ++it) {
        if (it.value() == prefix)
            return it.key();
    }
    return -1;
}

HistoryQuery::Answer HistoryQuery::answer(const HistoryAsk& ask)
{
    QString error;
    if (!open(&error)) {
        Answer answer;
        answer.status = 503;
        answer.body.insert(QStringLiteral("error"), error);
        return answer;
    }
    if (!readBuses(&error))
        return failed(QStringLiteral("list of buses"), error);
    // Only a timeline needs the bus to exist. Search and alarms answer an unknown bus with empty
    // lists instead of a 404.
    if (!ask.bus.isEmpty() && busId(ask.bus) < 0 && ask.kind == HistoryAsk::Kind::Timeline) {
        Answer answer;
        answer.status = 404;
        answer.body.insert(QStringLiteral("error"), QStringLiteral("the history has no bus \"%1\"").arg(ask.bus));
        return answer;
    }
    switch (ask.kind) {
    case HistoryAsk::Kind::Search:
        return search(ask);
    case HistoryAsk::Kind::Alarms:
        return alarms(ask);
    case HistoryAsk::Kind::Timeline:
        return timeline(ask);
    }
    // Reached only with a kind outside the three handled, giving a default Answer.
    return {};
}

HistoryQuery::Answer HistoryQuery::search(const HistoryAsk& ask)
{
    Answer answer;
    QJsonObject& body = answer.body;
    // The answer repeats the question's words and range so the client can show what was searched.
    body.insert(QStringLiteral("words"), QJsonArray::fromStringList(ask.words));
    body.insert(QStringLiteral("from"), timeJson(ask.fromMs));
    body.insert(QStringLiteral("to"), timeJson(ask.toMs));
    QJsonArray matches;
    const qint64 bus = ask.bus.isEmpty() ? -1 : busId(ask.bus);
    // An unknown bus is an empty page with more=false, not an error.
    if (!ask.bus.isEmpty() && bus < 0) {
        body.insert(QStringLiteral("matches"), matches);
        body.insert(QStringLiteral("more"), false);
        return answer;
    }

    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // One unit's lines are few: its own index finds them faster than a walk
    // through every line by time.
    const bool dense = ask.unit < 0 && m_dialect->isDense(db, ask.words);
    // linesMatching(dense) supplies the FROM and WHERE text that matches the words; the filters
    // after it are appended in the same order as their binds below, since the placeholders are
    // positional.
    QString sql = QStringLiteral("SELECT l.id, l.bus, l.unit, l.at, l.text ") + m_dialect->linesMatching(dense)
                  + QStringLiteral(" AND l.at >= ? AND l.at < ?");
    if (bus >= 0)
        sql += QStringLiteral(" AND l.bus = ?");
    if (ask.unit >= 0)
        sql += QStringLiteral(" AND l.unit = ?");
    // Keeps only rows after the cursor in (at DESC, id DESC) order: cursor (1000, 42) keeps every
    // row at 999 and rows at 1000 with id below 42. The extra `at <= ?` gives the time index an
    // upper bound.
    if (ask.paged)
        sql += QStringLiteral(" AND l.at <= ? AND (l.at < ? OR (l.at = ? AND l.id < ?))");
    sql += QStringLiteral(" ORDER BY ") + m_dialect->newestFirst(dense) + QStringLiteral(" LIMIT ?");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    // The match value is bound first, for the placeholder in linesMatching's text, which comes
    // before all the appended ones.
    query.addBindValue(m_dialect->matchValue(ask.words));
    query.addBindValue(ask.fromMs);
    query.addBindValue(ask.toMs);
    if (bus >= 0)
        query.addBindValue(bus);
    if (ask.unit >= 0)
        query.addBindValue(ask.unit);
    if (ask.paged) {
        query.addBindValue(ask.beforeAt);
        query.addBindValue(ask.beforeAt);
        query.addBindValue(ask.beforeAt);
        query.addBindValue(ask.beforeId);
    }
    query.addBindValue(ask.limit + 1); // one more: whether another page follows
    m_dialect->startStatement();
    if (!query.exec())
        return failed(QStringLiteral("search"), query.lastError().text());

    struct Hit {
        qint64 id, bus, at;
        int unit;
        QString text;
    };
    std::vector<Hit> hits;
    while (query.next())
        hits.push_back({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(3).toLongLong(),
                        query.value(2).toInt(), query.value(4).toString()});
    query.finish();
    // The extra row only signals another page; it is dropped before context is read, so a page
    // holds at most `limit` matches.
    const bool more = int(hits.size()) > ask.limit;
    if (more)
        hits.resize(size_t(ask.limit));

    // Each match with the lines of its unit just before and after it.
    QSqlQuery before(db), after(db);
    before.setForwardOnly(true);
    after.setForwardOnly(true);
    // "at <= ?" beside the pair: the unit's time index bounds the walk on both databases.
    before.prepare(QStringLiteral("SELECT at, text FROM lines WHERE bus = ? AND unit = ? AND at <= ? "
                                  "AND (at < ? OR (at = ? AND id < ?)) ORDER BY at DESC, id DESC LIMIT ?"));
    after.prepare(QStringLiteral("SELECT at, text FROM lines WHERE bus = ? AND unit = ? AND at >= ? "
                                 "AND (at > ? OR (at = ? AND id > ?)) ORDER BY at, id LIMIT ?"));
    // Binds the hit's bus, unit, its time three times, its id and the context count, then reads up
    // to `context` lines. finish() releases the result so the same prepared query can run again
    // for the next hit. With context 0 nothing is queried.
    const auto neighbours = [this, &ask](QSqlQuery& q, const Hit& hit, QJsonArray* lines, QString* error) {
        if (ask.context == 0)
            return true;
        for (const QVariant& value : {QVariant(hit.bus), QVariant(hit.unit), QVariant(hit.at), QVariant(hit.at),
                                      QVariant(hit.at), QVariant(hit.id), QVariant(ask.context)})
            q.addBindValue(value);
        m_dialect->startStatement();
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        while (q.next())
            lines->append(QJsonObject{{QStringLiteral("time"), timeJson(q.value(0).toLongLong())},
                                      {QStringLiteral("text"), q.value(1).toString()}});
        q.finish();
        return true;
    };
    for (const Hit& hit : hits) {
        QJsonArray earlier, later;
        QString error;
        // Any failed context read fails the whole search, dropping the matches gathered so far.
        if (!neighbours(before, hit, &earlier, &error) || !neighbours(after, hit, &later, &error))
            return failed(QStringLiteral("search"), error);
        QJsonArray inOrder;
        // The lines before a hit arrive newest first and are reversed, so `before` reads in time
        // order up to the hit.
        for (qsizetype i = earlier.size() - 1; i >= 0; --i)
            inOrder.append(earlier.at(i));
        matches.append(QJsonObject{{QStringLiteral("id"), hit.id},
                                   {QStringLiteral("bus"), m_prefixes.value(hit.bus)},
                                   {QStringLiteral("unit"), hit.unit},
                                   {QStringLiteral("time"), timeJson(hit.at)},
                                   {QStringLiteral("text"), hit.text},
                                   {QStringLiteral("before"), inOrder},
                                   {QStringLiteral("after"), later}});
    }
    body.insert(QStringLiteral("matches"), matches);
    body.insert(QStringLiteral("more"), more);
    // The cursor is the oldest match kept, so the next page starts just past it.
    if (more && !hits.empty())
        body.insert(QStringLiteral("next"), HistoryAsk::cursor(hits.back().at, hits.back().id));
    return answer;
}

HistoryQuery::Answer HistoryQuery::alarms(const HistoryAsk& ask)
{
    Answer answer;
    QJsonObject& body = answer.body;
    body.insert(QStringLiteral("from"), timeJson(ask.fromMs));
    body.insert(QStringLiteral("to"), timeJson(ask.toMs));
    const qint64 bus = ask.bus.isEmpty() ? -1 : busId(ask.bus);
    if (!ask.bus.isEmpty() && bus < 0) {
        body.insert(QStringLiteral("alarms"), QJsonArray());
        body.insert(QStringLiteral("counts"), QJsonArray());
        body.insert(QStringLiteral("more"), false);
        return answer;
    }
    // One `now` ends the standing alarms in both the list and the counts, so durations and totals
    // agree within one answer.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QString where = QStringLiteral(" WHERE a.raised >= ? AND a.raised < ?");
    if (bus >= 0)
        where += QStringLiteral(" AND a.bus = ?");
    if (ask.unit >= 0)
        where += QStringLiteral(" AND a.unit = ?");
    // Binds the shared WHERE in its text's order. The list binds the cursor after it, and the
    // counts bind `now` before it because the COALESCE placeholder comes first in that statement.
    const auto bindWhere = [&](QSqlQuery& q) {
        q.addBindValue(ask.fromMs);
        q.addBindValue(ask.toMs);
        if (bus >= 0)
            q.addBindValue(bus);
        if (ask.unit >= 0)
            q.addBindValue(ask.unit);
    };
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT a.id, a.bus, a.unit, a.name, a.raised, a.text, a.acknowledged, "
                                 "a.acknowledged_at, a.acknowledged_by, a.cleared, a.ended, a.priority FROM alarms a")
                  + where + (ask.paged ? QStringLiteral(" AND (a.raised < ? OR (a.raised = ? AND a.id < ?))") : QString())
                  + QStringLiteral(" ORDER BY a.raised DESC, a.id DESC LIMIT ?"));
    bindWhere(query);
    if (ask.paged) {
        query.addBindValue(ask.beforeAt);
        query.addBindValue(ask.beforeAt);
        query.addBindValue(ask.beforeId);
    }
    query.addBindValue(ask.limit + 1);
    m_dialect->startStatement();
    if (!query.exec())
        return failed(QStringLiteral("alarm history"), query.lastError().text());
    QJsonArray list;
    qint64 lastRaised = 0, lastId = 0;
    bool more = false;
    while (query.next()) {
        // limit + 1 rows are fetched, and the loop stops at the extra one, so lastRaised and
        // lastId belong to the last listed alarm and become the cursor.
        if (list.size() == ask.limit) {
            more = true;
            break;
        }
        lastId = query.value(0).toLongLong();
        lastRaised = query.value(4).toLongLong();
        // Its duration until it cleared; one that left the list without a
        // clear time until then; one that stands until now.
        const QVariant cleared = query.value(9);
        const QVariant ended = query.value(10);
        // The end is the clear time, else the time it left the list, else now; durationMs is held
        // at 0 should that end lie before the raise.
        const qint64 end = !cleared.isNull() ? cleared.toLongLong() : !ended.isNull() ? ended.toLongLong() : now;
        QJsonObject alarm{{QStringLiteral("id"), lastId},
                          {QStringLiteral("bus"), m_prefixes.value(query.value(1).toLongLong())},
                          {QStringLiteral("unit"), query.value(2).toInt()},
                          {QStringLiteral("name"), query.value(3).toString()},
                          {QStringLiteral("raised"), timeJson(lastRaised)},
                          {QStringLiteral("text"), query.value(5).toString()},
                          {QStringLiteral("acknowledged"), query.value(6).toInt() != 0},
                          {QStringLiteral("acknowledgedAt"), timeOrNull(query.value(7))},
                          {QStringLiteral("by"), query.value(8).isNull() ? QJsonValue(QJsonValue::Null)
                                                                          : QJsonValue(query.value(8).toString())},
                          {QStringLiteral("cleared"), timeOrNull(cleared)},
                          {QStringLiteral("ended"), timeOrNull(ended)},
                          {QStringLiteral("standing"), cleared.isNull() && ended.isNull()},
                          {QStringLiteral("durationMs"), std::max<qint64>(0, end - lastRaised)}};
        // `priority` is present only when the row has one.
        if (!query.value(11).isNull())
            alarm.insert(QStringLiteral("priority"), query.value(11).toInt());
        list.append(alarm);
    }
    query.finish();
    body.insert(QStringLiteral("alarms"), list);
    body.insert(QStringLiteral("more"), more);
    if (more)
        body.insert(QStringLiteral("next"), HistoryAsk::cursor(lastRaised, lastId));

    // How often each unit alarmed in the range, and how long it stood in all.
    QSqlQuery counts(db);
    counts.setForwardOnly(true);
    // Standing alarms count up to `now` through the COALESCE. The counts ignore paging and cover
    // the whole range, with at most maxCountRows units, the most frequent first.
    counts.prepare(QStringLiteral("SELECT a.bus, a.unit, MAX(a.name), COUNT(*), "
                                  "SUM(COALESCE(a.cleared, a.ended, ?) - a.raised) FROM alarms a")
                   + where + QStringLiteral(" GROUP BY a.bus, a.unit ORDER BY COUNT(*) DESC, a.bus, a.unit LIMIT ?"));
    counts.addBindValue(now);
    bindWhere(counts);
    counts.addBindValue(maxCountRows);
    m_dialect->startStatement();
    if (!counts.exec())
        return failed(QStringLiteral("alarm history"), counts.lastError().text());
    QJsonArray perUnit;
    while (counts.next()) {
        perUnit.append(QJsonObject{{QStringLiteral("bus"), m_prefixes.value(counts.value(0).toLongLong())},
                                   {QStringLiteral("unit"), counts.value(1).toInt()},
                                   {QStringLiteral("name"), counts.value(2).toString()},
                                   {QStringLiteral("count"), counts.value(3).toLongLong()},
                                   {QStringLiteral("totalMs"), std::max<qint64>(0, qint64(counts.value(4).toDouble()))}});
    }
    body.insert(QStringLiteral("counts"), perUnit);
    return answer;
}

HistoryQuery::Answer HistoryQuery::timeline(const HistoryAsk& ask)
{
    // 96 buckets of 15 minutes, or 120 of 6 hours, on whole multiples of
    // their width (UTC), the last one holding now.
    const qint64 width = ask.longSpan ? 6LL * 3600000 : 15LL * 60000;
    const int count = ask.longSpan ? 120 : 96;
    const qint64 to = (ask.toMs / width + 1) * width;
    const qint64 from = to - width * count;
    // Open spans, a lost link or a standing alarm, end at the asked time rather than at the end of
    // the last bucket.
    const qint64 now = std::min(ask.toMs, to);
    // answer() has already refused a timeline for an unknown bus, so this id is a stored one.
    const qint64 bus = busId(ask.bus);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);

    std::vector<qint64> lines(size_t(count), 0);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The database counts lines per bucket, and integer division of (at - from) by the width gives
    // the index; any index outside 0..count-1 is ignored.
    query.prepare(QStringLiteral("SELECT (at - ?) / ?, COUNT(*) FROM lines WHERE bus = ? AND unit = ? AND at >= ? AND at < ? "
                                 "GROUP BY 1"));
    for (const QVariant& value : {QVariant(from), QVariant(width), QVariant(bus), QVariant(ask.unit), QVariant(from),
                                  QVariant(to)})
        query.addBindValue(value);
    m_dialect->startStatement();
    if (!query.exec())
        return failed(QStringLiteral("timeline"), query.lastError().text());
    while (query.next()) {
        const qint64 k = query.value(0).toLongLong();
        if (k >= 0 && k < count)
            lines[size_t(k)] += query.value(1).toLongLong();
    }
    query.finish();

    // The unit's state changes: the one that stood at the start, then those in the range.
    struct Sample {
        qint64 at;
        bool lost, alarm;
        qint64 answers, misses;
    };
    std::vector<Sample> samples;
    const auto readSamples = [&](const QString& sql, const QVariantList& values) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(sql);
        for (const QVariant& value : values)
            q.addBindValue(value);
        m_dialect->startStatement();
        if (!q.exec())
            return q.lastError().text();
        while (q.next())
            samples.push_back({q.value(0).toLongLong(), q.value(1).toInt() != 0, q.value(2).toInt() != 0,
                               q.value(3).toLongLong(), q.value(4).toLongLong()});
        return QString();
    };
    // The last state before `from` gives the unit's state at the start. Its time may lie before
    // `from`; cover and spread clip that part. The states in range follow, at most maxTimelineRows
    // of them.
    QString error = readSamples(QStringLiteral("SELECT at, lost, alarm, answers, misses FROM unit_states WHERE bus = ? AND unit = ? "
                                               "AND at < ? ORDER BY at DESC, id DESC LIMIT 1"),
                                {bus, ask.unit, from});
    // False when no state precedes the range, so before its first state the unit's condition is
    // unknown.
    const bool knownAtStart = !samples.empty();
    if (error.isEmpty())
        error = readSamples(QStringLiteral("SELECT at, lost, alarm, answers, misses FROM unit_states WHERE bus = ? AND unit = ? "
                                           "AND at >= ? AND at < ? ORDER BY at, id LIMIT ?"),
                            {bus, ask.unit, from, to, maxTimelineRows});
    if (!error.isEmpty())
        return failed(QStringLiteral("timeline"), error);

    std::vector<double> answers(size_t(count), 0), misses(size_t(count), 0);
    std::vector<qint64> lostMs(size_t(count), 0);
    QJsonArray lost;
    qint64 lostSince = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        if (i > 0) {
            const Sample& p = samples[i - 1];
            // The counters are sampled at each change: what they rose by in
            // between is spread over the time between, the range's share kept.
            spread(p.at, s.at, double(rise(p.answers, s.answers)), from, width, answers);
            spread(p.at, s.at, double(rise(p.misses, s.misses)), from, width, misses);
        }
        // A lost span starts at the first lost state, clipped to `from`, and ends at the next
        // state that is not lost; lost states in a row extend one span.
        if (s.lost && lostSince < 0)
            lostSince = std::max(s.at, from);
        if (!s.lost && lostSince >= 0) {
            cover(lostSince, s.at, from, width, lostMs);
            lost.append(QJsonObject{{QStringLiteral("from"), timeJson(lostSince)}, {QStringLiteral("to"), timeJson(s.at)}});
            lostSince = -1;
        }
    }
    // Still lost at the last state: the span runs to `now` in the buckets and has a null `to` in
    // the list.
    if (lostSince >= 0) {
        cover(lostSince, now, from, width, lostMs);
        lost.append(QJsonObject{{QStringLiteral("from"), timeJson(lostSince)}, {QStringLiteral("to"), QJsonValue::Null}});
    }

    // The unit's alarms in the range: raised before its end, not over before its start.
    QSqlQuery alarms(db);
    alarms.setForwardOnly(true);
    // Keeps alarms raised before `to` that either still stand (both end columns NULL) or ended at
    // or after `from`, so an alarm raised before the range still appears.
    alarms.prepare(QStringLiteral("SELECT raised, cleared, ended, text, acknowledged_by FROM alarms WHERE bus = ? AND unit = ? "
                                  "AND raised < ? AND (COALESCE(cleared, ended) IS NULL OR COALESCE(cleared, ended) >= ?) "
                                  "ORDER BY raised LIMIT ?"));
    for (const QVariant& value : {QVariant(bus), QVariant(ask.unit), QVariant(to), QVariant(from), QVariant(maxTimelineRows)})
        alarms.addBindValue(value);
    m_dialect->startStatement();
    if (!alarms.exec())
        return failed(QStringLiteral("timeline"), alarms.lastError().text());
    std::vector<qint64> alarmMs(size_t(count), 0);
    QJsonArray alarmList;
    while (alarms.next()) {
        const qint64 raised = alarms.value(0).toLongLong();
        // The end is the clear time, else the time it left the list, as in the alarm page; a
        // standing alarm is covered up to `now`.
        const QVariant cleared = alarms.value(1).isNull() ? alarms.value(2) : alarms.value(1);
        cover(raised, cleared.isNull() ? now : cleared.toLongLong(), from, width, alarmMs);
        alarmList.append(QJsonObject{{QStringLiteral("raised"), timeJson(raised)},
                                     {QStringLiteral("cleared"), timeOrNull(cleared)},
                                     {QStringLiteral("text"), alarms.value(3).toString()}});
    }
    alarms.finish();

    // The bus's own absences (its master offline): the unit was not polled then.
    QJsonArray offline;
    QSqlQuery status(db);
    status.setForwardOnly(true);
    // The union gives the status in force at `from` (the last row before it), then the changes in
    // range, in time order. Times before `from` are lifted to `from`, so an outage begun earlier
    // starts at `from`.
    status.prepare(QStringLiteral("SELECT at, status FROM bus_status WHERE bus = ? AND at < ? AND id IN "
                                  "(SELECT id FROM bus_status WHERE bus = ? AND at < ? ORDER BY at DESC, id DESC LIMIT 1) "
                                  "UNION ALL SELECT at, status FROM bus_status WHERE bus = ? AND at >= ? AND at < ? "
                                  "ORDER BY 1 LIMIT ?"));
    for (const QVariant& value : {QVariant(bus), QVariant(from), QVariant(bus), QVariant(from), QVariant(bus),
                                  QVariant(from), QVariant(to), QVariant(maxTimelineRows)})
        status.addBindValue(value);
    m_dialect->startStatement();
    if (!status.exec())
        return failed(QStringLiteral("timeline"), status.lastError().text());
    qint64 offlineSince = -1;
    while (status.next()) {
        const qint64 at = std::max(status.value(0).toLongLong(), from);
        // Any status other than "online" counts as offline.
        const bool online = status.value(1).toString() == QLatin1String("online");
        if (!online && offlineSince < 0)
            offlineSince = at;
        if (online && offlineSince >= 0) {
            offline.append(QJsonObject{{QStringLiteral("from"), timeJson(offlineSince)}, {QStringLiteral("to"), timeJson(at)}});
            offlineSince = -1;
        }
    }
    // Still offline at the last row: the span's `to` is null.
    if (offlineSince >= 0)
        offline.append(QJsonObject{{QStringLiteral("from"), timeJson(offlineSince)}, {QStringLiteral("to"), QJsonValue::Null}});

    QJsonArray buckets;
    qint64 totalLines = 0, totalAnswers = 0, totalMisses = 0;
    for (int k = 0; k < count; ++k) {
        // Spread counters are fractional per bucket and rounded here; the totals add the rounded
        // values, so they match the buckets shown.
        const qint64 a = std::llround(answers[size_t(k)]), m = std::llround(misses[size_t(k)]);
        totalLines += lines[size_t(k)];
        totalAnswers += a;
        totalMisses += m;
        buckets.append(QJsonObject{{QStringLiteral("start"), timeJson(from + k * width)},
                                   {QStringLiteral("lines"), lines[size_t(k)]},
                                   {QStringLiteral("answers"), a},
                                   {QStringLiteral("misses"), m},
                                   {QStringLiteral("lostSeconds"), lostMs[size_t(k)] / 1000},
                                   {QStringLiteral("alarmSeconds"), alarmMs[size_t(k)] / 1000}});
    }
    Answer answer;
    answer.body = QJsonObject{{QStringLiteral("bus"), ask.bus},
                              {QStringLiteral("name"), m_names.value(bus)},
                              {QStringLiteral("unit"), ask.unit},
                              {QStringLiteral("span"), ask.longSpan ? QStringLiteral("30d") : QStringLiteral("24h")},
                              {QStringLiteral("from"), timeJson(from)},
                              {QStringLiteral("to"), timeJson(to)},
                              {QStringLiteral("bucketSeconds"), width / 1000},
                              {QStringLiteral("stateKnownAtStart"), knownAtStart},
                              {QStringLiteral("buckets"), buckets},
                              {QStringLiteral("lost"), lost},
                              {QStringLiteral("offline"), offline},
                              {QStringLiteral("alarms"), alarmList},
                              {QStringLiteral("totals"), QJsonObject{{QStringLiteral("lines"), totalLines},
                                                                     {QStringLiteral("answers"), totalAnswers},
                                                                     {QStringLiteral("misses"), totalMisses},
                                                                     {QStringLiteral("alarms"), alarmList.size()}}}};
    return answer;
}
