/*
 * Runs the same history questions (word search, alarm history and a unit's timeline) against a
 * SQLite file and a PostgreSQL server of the test's own, both filled with identical rows by
 * fill(), and expects identical answers from each. initTestCase writes the rows through one writer
 * connection per backend and records each backend in m_backends. Each data-driven test adds one
 * row per backend, and query() hands that backend a HistoryQuery that is made on first use and
 * kept for later tests. Every time is an offset from the fixed moment T, so buckets and durations
 * can be checked exactly. Qt Test runs the slots in their declared order, and the last slot adds
 * lines the earlier ones do not expect.
 */
#include "support/PostgresServer.h"

#include "history/HistoryAsk.h"
#include "history/HistoryQuery.h"
#include "history/HistorySchema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {

// The fixture's moment: every row is placed around it, and the questions end at it.
const qint64 T = QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
// Millisecond units, matching the epoch milliseconds stored in the rows and set in HistoryAsk's
// fromMs and toMs.
constexpr qint64 second = 1000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;

// Pulls the "text" field out of each object of an answer's array, keeping their order, so a whole
// result list can be compared in one QCOMPARE; an entry without "text" gives an empty string.
QStringList texts(const QJsonArray& lines)
{
    QStringList list;
    for (const QJsonValue& line : lines)
        list << line.toObject().value(QStringLiteral("text")).toString();
    return list;
}

// Joins an entry's "bus" prefix and "unit" number into one string, e.g. bus "site/A" and unit 12
// give "site/A/12".
QString where(const QJsonObject& match)
{
    return match.value(QStringLiteral("bus")).toString() + QLatin1Char('/')
           + QString::number(match.value(QStringLiteral("unit")).toInt());
}

// Turns an answer's ISO 8601 time with milliseconds back into epoch milliseconds, so it can be
// compared with offsets from T.
qint64 ms(const QJsonValue& time)
{
    return QDateTime::fromString(time.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace

// The history's queries against each database it runs on: the same rows
// written to SQLite and to PostgreSQL, the same questions, the same answers.
class TestHistoryQuery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchFindsEveryWordWithTheUnitsNeighbours_data();
    void searchFindsEveryWordWithTheUnitsNeighbours();
    void searchNarrowsByBusUnitAndTime_data();
    void searchNarrowsByBusUnitAndTime();
    void wordsAreNeverQuerySyntax_data();
    void wordsAreNeverQuerySyntax();
    void pagesFollowOneAnotherNewestFirst_data();
    void pagesFollowOneAnotherNewestFirst();
    void alarmHistoryHasDurationsWhoAcknowledgedAndCounts_data();
    void alarmHistoryHasDurationsWhoAcknowledgedAndCounts();
    void timelineBucketsLinesCountersLostAndAlarms_data();
    void timelineBucketsLinesCountersLostAndAlarms();
    void aMissingHistoryIsSaid();
    void aStatementPastItsTimeIsStopped_data();
    void aStatementPastItsTimeIsStopped();
    // Last: it adds lines to the fixture.
    void aWordOfManyLinesPagesAsARareOneDoes_data();
    void aWordOfManyLinesPagesAsARareOneDoes();

private:
    // One backend's settings: the HistoryDatabase that HistoryQuery is built from, and the name of
    // the separate Qt connection the fixture writes through.
    struct Backend {
        HistoryDatabase database; // what HistoryQuery is given
        QString writer;   // the fixture's own connection
    };
    void addBackendColumn();
    bool fill(QSqlDatabase db, QString* error);
    HistoryQuery& query(const QString& backend);

    // Holds the SQLite history file and the never-created path of aMissingHistoryIsSaid; the
    // directory and its files go when the object is destroyed.
    QTemporaryDir m_dir;
    // Started in initTestCase; its port, user, password and password file feed both the admin
    // connection and the parsed HistoryDatabase.
    PostgresServer m_postgres;
    // Keyed "sqlite" and "postgresql"; a std::map iterates in key order, so each test's postgresql
    // row comes before its sqlite row.
    std::map<QString, Backend> m_backends;
    // One HistoryQuery per backend name, made lazily by query() and cleared first in
    // cleanupTestCase.
    std::map<QString, std::unique_ptr<HistoryQuery>> m_queries;
};

// Shared by the tests whose only data column is the backend name.
void TestHistoryQuery::addBackendColumn()
{
    QTest::addColumn<QString>("backend");
}

// operator[] inserts an empty pointer the first time a name is asked for, which is then filled
// from m_backends; at() throws for a name initTestCase did not record. Later calls return the same
// object, so every test talks to the same HistoryQuery of a backend.
HistoryQuery& TestHistoryQuery::query(const QString& backend)
{
    auto& query = m_queries[backend];
    if (!query)
        query = std::make_unique<HistoryQuery>(m_backends.at(backend).database);
    return *query;
}

// Creates the schema through HistorySchema::ensure, then inserts two buses, ten lines, three
// alarms and three state rows of unit 12 on bus 1. The && chain stops at the first failed insert,
// so error holds that statement's SQL and the driver's message, and nothing after it is written.
bool TestHistoryQuery::fill(QSqlDatabase db, QString* error)
{
    if (!HistorySchema::ensure(db, error))
        return false;
    QSqlQuery q(db);
    // Reuses one QSqlQuery: each call prepares anew and binds the values positionally to the ?
    // markers in order.
    const auto run = [&](const QString& sql, const QVariantList& values) {
        q.prepare(sql);
        for (const QVariant& value : values)
            q.addBindValue(value);
        if (!q.exec()) {
            *error = sql + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
        return true;
    };
    // Ids 1 and 2 are what the lines, alarms and states refer to; the prefixes are what questions
    // name as bus.
    bool ok = run(QStringLiteral("INSERT INTO buses (id, prefix, name) VALUES (?, ?, ?)"), {1, "site/A", "Boiler house"})
              && run(QStringLiteral("INSERT INTO buses (id, prefix, name) VALUES (?, ?, ?)"), {2, "site/B", ""});
    struct Line {
        int bus, unit;
        qint64 at;
        const char* text;
    };
    // Ids follow this order, 1 to 10. Around T - 3 h unit 12 has lines at +0, +1, +2 and +3 s
    // while unit 5 has one at +1.5 s, so neighbours can be checked to skip another unit; the door
    // lines sit 1 ms apart, and the last line carries quotes, parentheses, OR and NEAR.
    const Line lines[] = {
        {1, 12, T - 40 * day, "FIRE ZONE 1"},
        {1, 12, T - 3 * hour, "Q10Q10"},
        {1, 12, T - 3 * hour + 1 * second, "FIRE ZONE 3"},
        {1, 5, T - 3 * hour + 1500, "FIRE drill done"},
        {1, 12, T - 3 * hour + 2 * second, "pump started"},
        {1, 12, T - 3 * hour + 3 * second, "Q10Q10"},
        {2, 12, T - 1 * hour, "FIRE ZONE 9"},
        {1, 12, T - 10 * minute, "door open"},
        {1, 12, T - 10 * minute + 1, "door closed"},
        {1, 12, T - 10 * minute + 2, "say \"hi\" (quoted) OR NEAR"},
    };
    int n = 0;
    for (const Line& line : lines)
        ok = ok && run(QStringLiteral("INSERT INTO lines (id, bus, unit, at, text, n) VALUES (?, ?, ?, ?, ?, 0)"),
                       {++n, line.bus, line.unit, line.at, QString::fromUtf8(line.text)});
    // Alarms: a finished one of 90 s acknowledged by jdoe, one that stands,
    // and one of bus B that left the list without a clear time.
    ok = ok && run(QStringLiteral("INSERT INTO alarms (id, bus, unit, raised, name, text, acknowledged, acknowledged_at, "
                                  "acknowledged_by, cleared, ended, seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {1, 1, 12, T - 50 * minute, "Boiler room", "FIRE ZONE 3", 1, T - 49 * minute, "jdoe",
                    T - 50 * minute + 90 * second, T - 49 * minute, T - 50 * minute});
    ok = ok && run(QStringLiteral("INSERT INTO alarms (id, bus, unit, raised, name, text, acknowledged, seen) "
                                  "VALUES (?, ?, ?, ?, ?, ?, 0, ?)"),
                   {2, 1, 12, T - 5 * minute, "Boiler room", "FIRE ZONE 4", T - 5 * minute});
    // Ended ten minutes after it was raised but never cleared; the alarm tests expect those 10
    // minutes as its duration.
    ok = ok && run(QStringLiteral("INSERT INTO alarms (id, bus, unit, raised, name, text, acknowledged, ended, seen) "
                                  "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?)"),
                   {3, 2, 3, T - 2 * day, "", "LOW WATER", T - 2 * day + 10 * minute, T - 2 * day});
    // Unit 12 of A: answering, lost two hours before T, answering again an hour later.
    struct State {
        qint64 at;
        const char* state;
        int lost;
        qint64 answers, misses;
    };
    // answers and misses are running totals at each state: from T - 26 h to T - 2 h answers rise
    // by 2,400 and misses by 3, and over the lost hour misses rise by 120, the rises the timeline
    // spreads over its buckets.
    const State states[] = {
        {T - 26 * hour, "answering", 0, 0, 0},
        {T - 2 * hour, "lost", 1, 2400, 3},
        {T - 1 * hour, "answering", 0, 2400, 123},
    };
    for (const State& s : states)
        ok = ok && run(QStringLiteral("INSERT INTO unit_states (bus, unit, at, state, lamp, alarm, lost, missing, "
                                      "acknowledged, answers, misses) VALUES (1, 12, ?, ?, 'green', 0, ?, 0, 1, ?, ?)"),
                       {s.at, s.state, s.lost, s.answers, s.misses});
    return ok;
}

void TestHistoryQuery::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Backend sqlite;
    sqlite.database.path = m_dir.filePath(QStringLiteral("history.sqlite"));
    sqlite.writer = QStringLiteral("writer-sqlite");
    // The writer opens the file directly, while HistoryQuery is given only the path in
    // sqlite.database.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sqlite.writer);
    db.setDatabaseName(sqlite.database.path);
    QVERIFY(db.open());
    // Write-ahead logging lets other connections read the file while this one writes.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    QString error;
    QVERIFY2(fill(db, &error), qPrintable(error));
    // Stored as a copy once filled; the writer connection stays open under its name for the later
    // tests.
    m_backends[QStringLiteral("sqlite")] = sqlite;

    // The same rows in a PostgreSQL server of the test's own.
    QString why;
    QVERIFY2(m_postgres.start(&why), qPrintable(why));
    {
        // Connects to the server's own database only to create history_query; the handle lives in
        // this block so no copy of it is left when the connection is removed.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(m_postgres.port());
        admin.setDatabaseName(QLatin1String(PostgresServer::database));
        admin.setUserName(QLatin1String(PostgresServer::user));
        admin.setPassword(QString::fromUtf8(m_postgres.password()));
        QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
        QSqlQuery make(admin);
        QVERIFY2(make.exec(QStringLiteral("CREATE DATABASE history_query")), qPrintable(make.lastError().text()));
        admin.close();
    }
    // Called after the block, when the last handle to "admin" is gone, as Qt needs to remove a
    // connection that is no longer in use.
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    Backend postgres;
    postgres.writer = QStringLiteral("writer-postgresql");
    // The history database is given as a URL plus the server's password file; parse fills host,
    // port, database, user and password, which the writer connection below copies so both sides
    // reach the same database.
    QVERIFY2(HistoryDatabase::parse(QStringLiteral("postgresql://%1@127.0.0.1:%2/history_query")
                                        .arg(QLatin1String(PostgresServer::user))
                                        .arg(m_postgres.port()),
                                    m_postgres.passwordFile(), &postgres.database, &error),
             qPrintable(error));
    QSqlDatabase pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), postgres.writer);
    pg.setHostName(postgres.database.host);
    pg.setPort(postgres.database.port);
    pg.setDatabaseName(postgres.database.database);
    pg.setUserName(postgres.database.user);
    pg.setPassword(QString::fromUtf8(postgres.database.password));
    QVERIFY2(pg.open(), qPrintable(pg.lastError().text()));
    QVERIFY2(fill(pg, &error), qPrintable(error));
    m_backends[QStringLiteral("postgresql")] = postgres;
}

void TestHistoryQuery::cleanupTestCase()
{
    // The HistoryQuery objects go before the writer connections are closed and removed.
    m_queries.clear();
    for (auto& [name, backend] : m_backends) {
        // database(name, false) returns the existing connection without opening it again.
        QSqlDatabase::database(backend.writer, false).close();
        QSqlDatabase::removeDatabase(backend.writer);
    }
}

void TestHistoryQuery::searchFindsEveryWordWithTheUnitsNeighbours_data()
{
    addBackendColumn();
    // One row per backend, named after it.
    for (const auto& [name, backend] : m_backends)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHistoryQuery::searchFindsEveryWordWithTheUnitsNeighbours()
{
    QFETCH(QString, backend);
    HistoryAsk ask;
    ask.kind = HistoryAsk::Kind::Search;
    // Both words must appear, in any case and order: "zone" matches ZONE. context asks for two of
    // the unit's lines on each side of a match.
    ask.words = QStringList{QStringLiteral("zone"), QStringLiteral("FIRE")};
    ask.toMs = T;
    ask.fromMs = T - 30 * day;
    ask.limit = 20;
    ask.context = 2;
    const HistoryQuery::Answer answer = query(backend).answer(ask);
    QCOMPARE(answer.status, 200);
    const QJsonArray matches = answer.body.value(QStringLiteral("matches")).toArray();
    // Newest first; "FIRE drill done" lacks "zone", "FIRE ZONE 1" is older than the range.
    QCOMPARE(matches.size(), 2);
    // Matches from both buses come back, and FIRE ZONE 9 at T - 1 h precedes the older FIRE ZONE 3
    // at T - 3 h + 1 s.
    QCOMPARE(where(matches[0].toObject()), QStringLiteral("site/B/12"));
    QCOMPARE(matches[0].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("FIRE ZONE 9"));
    const QJsonObject a = matches[1].toObject();
    QCOMPARE(where(a), QStringLiteral("site/A/12"));
    QCOMPARE(a.value(QStringLiteral("text")).toString(), QStringLiteral("FIRE ZONE 3"));
    // Below, the "before" neighbours include FIRE ZONE 1 from T - 40 d, outside the asked range,
    // so neighbours are not held to fromMs and toMs.
    QCOMPARE(ms(a.value(QStringLiteral("time"))), T - 3 * hour + 1 * second);
    // Its neighbours are its own unit's lines only, in order (unit 05's line between is not one).
    QCOMPARE(texts(a.value(QStringLiteral("before")).toArray()),
             (QStringList{QStringLiteral("FIRE ZONE 1"), QStringLiteral("Q10Q10")}));
    QCOMPARE(texts(a.value(QStringLiteral("after")).toArray()),
             (QStringList{QStringLiteral("pump started"), QStringLiteral("Q10Q10")}));
    // Two matches fit well within the limit of 20, so no further page is offered.
    QCOMPARE(answer.body.value(QStringLiteral("more")).toBool(), false);
}

void TestHistoryQuery::searchNarrowsByBusUnitAndTime_data()
{
    // A bus of "" and a unit of -1 leave that filter off; from starts the range, which always ends
    // at T.
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("bus");
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QStringList>("found");
    for (const auto& [name, backend] : m_backends) {
        const auto row = [&name](const char* what) { return qPrintable(name + QStringLiteral(": ") + QLatin1String(what)); };
        QTest::newRow(row("one bus")) << name << "fire" << "site/A" << -1 << T - 30 * day
                                      << QStringList{"FIRE drill done", "FIRE ZONE 3"};
        QTest::newRow(row("one unit")) << name << "fire" << "" << 5 << T - 30 * day << QStringList{"FIRE drill done"};
        QTest::newRow(row("bus and unit")) << name << "fire" << "site/B" << 12 << T - 30 * day
                                           << QStringList{"FIRE ZONE 9"};
        QTest::newRow(row("a bus the history has not")) << name << "fire" << "site/C" << -1 << T - 30 * day
                                                        << QStringList{};
        // From T - 2 h only FIRE ZONE 9 at T - 1 h is in range; the FIRE lines near T - 3 h are
        // not.
        QTest::newRow(row("the last two hours")) << name << "fire" << "" << -1 << T - 2 * hour
                                                 << QStringList{"FIRE ZONE 9"};
        // A year back reaches FIRE ZONE 1 at T - 40 d, listed after the newer FIRE ZONE 3.
        QTest::newRow(row("a year back")) << name << "zone" << "site/A" << 12 << T - 366 * day
                                          << QStringList{"FIRE ZONE 3", "FIRE ZONE 1"};
        // Lowercase q10q10 finds both Q10Q10 lines of unit 12.
        QTest::newRow(row("any case")) << name << "q10q10" << "" << -1 << T - 30 * day
                                       << QStringList{"Q10Q10", "Q10Q10"};
        // Split into door and pump, which no single line holds together: every word must be on the
        // same line.
        QTest::newRow(row("no line has both")) << name << "door pump" << "" << -1 << T - 30 * day << QStringList{};
    }
}

void TestHistoryQuery::searchNarrowsByBusUnitAndTime()
{
    QFETCH(QString, backend);
    QFETCH(QString, words);
    QFETCH(QString, bus);
    QFETCH(int, unit);
    QFETCH(qint64, from);
    QFETCH(QStringList, found);
    HistoryAsk ask;
    // Splitting on single spaces turns "door pump" into two words and "fire" into one.
    ask.words = words.split(QLatin1Char(' '));
    ask.bus = bus;
    ask.unit = unit;
    ask.fromMs = from;
    ask.toMs = T;
    ask.limit = 20;
    const HistoryQuery::Answer answer = query(backend).answer(ask);
    QCOMPARE(answer.status, 200);
    QCOMPARE(texts(answer.body.value(QStringLiteral("matches")).toArray()), found);
}

void TestHistoryQuery::wordsAreNeverQuerySyntax_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("found");
    for (const auto& [name, backend] : m_backends) {
        const auto row = [&name](const char* what) { return qPrintable(name + QStringLiteral(": ") + QLatin1String(what)); };
        // Each is a word to find as it is, never an operator, a column or a quote of the query.
        QTest::newRow(row("quotes")) << name << QStringList{"\"hi\""} << QStringList{"say \"hi\" (quoted) OR NEAR"};
        QTest::newRow(row("an unbalanced quote")) << name << QStringList{"say\""} << QStringList{"say \"hi\" (quoted) OR NEAR"};
        // No line holds both door and OR, so nothing is found, where an OR operator would have
        // found the door lines.
        QTest::newRow(row("OR is a word")) << name << QStringList{"door", "OR"} << QStringList{};
        QTest::newRow(row("NEAR and parentheses")) << name << QStringList{"NEAR(", "(quoted)"}
                                                   << QStringList{"say \"hi\" (quoted) OR NEAR"};
        // Nothing is found, so text: is not taken as a column filter, which would have found the
        // door lines.
        QTest::newRow(row("a column filter")) << name << QStringList{"text:door"} << QStringList{};
        // As a prefix do* would find the door lines; the empty list shows it is not one.
        QTest::newRow(row("a star")) << name << QStringList{"do*"} << QStringList{};
        // ^ and - are taken neither as anchor nor as exclusion: door open is found with open in
        // it.
        QTest::newRow(row("a caret and a minus")) << name << QStringList{"^door", "-open"} << QStringList{"door open"};
        // Words shaped like SQL find nothing, and the row count below shows the lines table is
        // untouched.
        QTest::newRow(row("SQL")) << name << QStringList{"';", "DROP", "TABLE", "lines;", "--"} << QStringList{};
        // ! negates nothing and open:* is no prefix: door open is found, so door and open are both
        // still required.
        QTest::newRow(row("not and a tsquery")) << name << QStringList{"!door", "&", "open:*"} << QStringList{"door open"};
    }
}

void TestHistoryQuery::wordsAreNeverQuerySyntax()
{
    QFETCH(QString, backend);
    QFETCH(QStringList, words);
    QFETCH(QStringList, found);
    HistoryAsk ask;
    ask.words = words;
    ask.fromMs = T - 30 * day;
    ask.toMs = T;
    ask.limit = 20;
    const HistoryQuery::Answer answer = query(backend).answer(ask);
    // QVERIFY2 shows the answer's error text when a word makes the statement fail.
    QVERIFY2(answer.status == 200, qPrintable(answer.body.value(QStringLiteral("error")).toString()));
    QCOMPARE(texts(answer.body.value(QStringLiteral("matches")).toArray()), found);
    // And the lines are all still there.
    QSqlQuery count(QSqlDatabase::database(m_backends.at(backend).writer));
    // Read through the writer connection; the fixture has exactly ten lines until the last slot
    // adds more.
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM lines")) && count.next());
    QCOMPARE(count.value(0).toInt(), 10);
}

void TestHistoryQuery::pagesFollowOneAnotherNewestFirst_data()
{
    addBackendColumn();
    for (const auto& [name, backend] : m_backends)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHistoryQuery::pagesFollowOneAnotherNewestFirst()
{
    QFETCH(QString, backend);
    HistoryAsk ask;
    // Four lines hold fire within a year: FIRE ZONE 9, FIRE drill done, FIRE ZONE 3 and FIRE ZONE
    // 1, two pages at two per page.
    ask.words = QStringList{QStringLiteral("fire")};
    ask.fromMs = T - 366 * day;
    ask.toMs = T;
    ask.limit = 2;
    QStringList seen;
    QList<bool> mores;
    // At most four pages, so a cursor that never ends the walk fails the comparisons below instead
    // of looping.
    for (int page = 0; page < 4; ++page) {
        const HistoryQuery::Answer answer = query(backend).answer(ask);
        QCOMPARE(answer.status, 200);
        const QJsonArray matches = answer.body.value(QStringLiteral("matches")).toArray();
        QVERIFY(matches.size() <= 2);
        seen += texts(matches);
        const bool more = answer.body.value(QStringLiteral("more")).toBool();
        mores << more;
        if (!more)
            break;
        QString error;
        // The cursor goes through HistoryAsk::fromQuery as a request's before item, so its text
        // must parse back; only beforeAt and beforeId are taken from the parsed ask.
        QUrlQuery next;
        next.addQueryItem(QStringLiteral("q"), QStringLiteral("fire"));
        next.addQueryItem(QStringLiteral("before"), answer.body.value(QStringLiteral("next")).toString());
        HistoryAsk parsed;
        QVERIFY2(HistoryAsk::fromQuery(HistoryAsk::Kind::Search, next, T, &parsed, &error), qPrintable(error));
        ask.paged = true;
        ask.beforeAt = parsed.beforeAt;
        ask.beforeId = parsed.beforeId;
    }
    QCOMPARE(seen, (QStringList{"FIRE ZONE 9", "FIRE drill done", "FIRE ZONE 3", "FIRE ZONE 1"}));
    // The first page says more, the second does not.
    QCOMPARE(mores, (QList<bool>{true, false}));
}

void TestHistoryQuery::alarmHistoryHasDurationsWhoAcknowledgedAndCounts_data()
{
    addBackendColumn();
    for (const auto& [name, backend] : m_backends)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHistoryQuery::alarmHistoryHasDurationsWhoAcknowledgedAndCounts()
{
    QFETCH(QString, backend);
    HistoryAsk ask;
    ask.kind = HistoryAsk::Kind::Alarms;
    ask.fromMs = T - 7 * day;
    ask.toMs = T;
    ask.limit = 100;
    // Taken before the call: a standing alarm's duration runs to the moment of answering, so it is
    // at least before minus its raise time.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const HistoryQuery::Answer answer = query(backend).answer(ask);
    QCOMPARE(answer.status, 200);
    const QJsonArray alarms = answer.body.value(QStringLiteral("alarms")).toArray();
    QCOMPARE(alarms.size(), 3);
    // Newest raised first: T - 5 min, T - 50 min, T - 2 days.
    const QJsonObject standing = alarms[0].toObject(), finished = alarms[1].toObject(), left = alarms[2].toObject();
    QCOMPARE(standing.value(QStringLiteral("text")).toString(), QStringLiteral("FIRE ZONE 4"));
    QCOMPARE(standing.value(QStringLiteral("standing")).toBool(), true);
    QVERIFY(standing.value(QStringLiteral("cleared")).isNull());
    // It stands until now: its duration runs from when it was raised.
    QVERIFY(standing.value(QStringLiteral("durationMs")).toInteger() >= before - (T - 5 * minute));

    QCOMPARE(finished.value(QStringLiteral("text")).toString(), QStringLiteral("FIRE ZONE 3"));
    // Cleared minus raised, 90 s, though the alarm ended only at T - 49 min.
    QCOMPARE(finished.value(QStringLiteral("durationMs")).toInteger(), 90 * second);
    QCOMPARE(finished.value(QStringLiteral("acknowledged")).toBool(), true);
    QCOMPARE(finished.value(QStringLiteral("by")).toString(), QStringLiteral("jdoe"));
    QCOMPARE(ms(finished.value(QStringLiteral("acknowledgedAt"))), T - 49 * minute);
    QCOMPARE(finished.value(QStringLiteral("name")).toString(), QStringLiteral("Boiler room"));

    QCOMPARE(where(left), QStringLiteral("site/B/3"));
    QCOMPARE(left.value(QStringLiteral("durationMs")).toInteger(), 10 * minute); // until it left the list
    QVERIFY(left.value(QStringLiteral("by")).isNull());

    // One entry per unit with alarms in the range: A/12 with two, B/3 with one whose total is its
    // 10 minutes.
    const QJsonArray counts = answer.body.value(QStringLiteral("counts")).toArray();
    QCOMPARE(counts.size(), 2);
    QCOMPARE(where(counts[0].toObject()), QStringLiteral("site/A/12"));
    QCOMPARE(counts[0].toObject().value(QStringLiteral("count")).toInt(), 2);
    QCOMPARE(where(counts[1].toObject()), QStringLiteral("site/B/3"));
    QCOMPARE(counts[1].toObject().value(QStringLiteral("count")).toInt(), 1);
    QCOMPARE(counts[1].toObject().value(QStringLiteral("totalMs")).toInteger(), 10 * minute);

    // One unit, and a range that holds only the oldest.
    ask.bus = QStringLiteral("site/A");
    ask.unit = 12;
    // Unit 12 of A has two alarms, the finished and the standing one.
    QCOMPARE(query(backend).answer(ask).body.value(QStringLiteral("alarms")).toArray().size(), 2);
    ask.bus.clear();
    // An empty bus and unit -1 drop those filters again.
    ask.unit = -1;
    // Ending the range a day before T leaves only LOW WATER, raised at T - 2 days.
    ask.toMs = T - 1 * day;
    const QJsonArray old = query(backend).answer(ask).body.value(QStringLiteral("alarms")).toArray();
    QCOMPARE(old.size(), 1);
    QCOMPARE(old[0].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("LOW WATER"));
}

void TestHistoryQuery::timelineBucketsLinesCountersLostAndAlarms_data()
{
    addBackendColumn();
    for (const auto& [name, backend] : m_backends)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHistoryQuery::timelineBucketsLinesCountersLostAndAlarms()
{
    QFETCH(QString, backend);
    HistoryAsk ask;
    ask.kind = HistoryAsk::Kind::Timeline;
    ask.bus = QStringLiteral("site/A");
    ask.unit = 12;
    ask.toMs = T;
    // No fromMs is set: the timeline spans one day ending with the bucket that holds T.
    const HistoryQuery::Answer answer = query(backend).answer(ask);
    QCOMPARE(answer.status, 200);
    const QJsonObject& body = answer.body;
    // 96 buckets of 15 minutes, the last one holding T.
    QCOMPARE(body.value(QStringLiteral("bucketSeconds")).toInt(), 900);
    // T falls on a quarter hour, so the last of 96 buckets starts at T and the first at T + 15 min
    // - 24 h.
    const qint64 from = T + 15 * minute - day;
    QCOMPARE(ms(body.value(QStringLiteral("from"))), from);
    const QJsonArray buckets = body.value(QStringLiteral("buckets")).toArray();
    QCOMPARE(buckets.size(), 96);
    // Index of the bucket holding a moment: T - 10 min is 1,415 minutes after from, 1415 / 15 =
    // 94.3, so bucket 94, covering T - 15 min up to T.
    const auto at = [&](qint64 moment) { return buckets[int((moment - from) / (15 * minute))].toObject(); };
    const auto number = [](const QJsonObject& bucket, const char* name) {
        return bucket.value(QLatin1String(name)).toInteger();
    };

    // Lines: three at T - 10 min, two at T - 3 h (the rest are other units' or older).
    QCOMPARE(number(at(T - 10 * minute), "lines"), 3);
    // Bucket 83 runs from T - 3 h to T - 2 h 45 min and holds unit 12's four lines at +0, +1, +2
    // and +3 s; unit 5's line is left out.
    QCOMPARE(number(at(T - 3 * hour), "lines"), 4);
    // 3 + 4 = 7; FIRE ZONE 1 at T - 40 d lies before from.
    QCOMPARE(body.value(QStringLiteral("totals")).toObject().value(QStringLiteral("lines")).toInt(), 7);
    // 2,400 answers over the 24 h before it was lost: 25 per quarter hour.
    QCOMPARE(number(at(T - 12 * hour), "answers"), 25);
    QCOMPARE(number(at(T - 12 * hour), "misses"), 0);
    // Lost from T - 2 h to T - 1 h: four whole buckets, 120 misses among them.
    for (qint64 m = 2 * hour; m > 1 * hour; m -= 15 * minute) {
        QCOMPARE(number(at(T - m), "lostSeconds"), 900);
        QCOMPARE(number(at(T - m), "misses"), 30);
        QCOMPARE(number(at(T - m), "answers"), 0);
    }
    // T - 30 min is after the unit answered again at T - 1 h.
    QCOMPARE(number(at(T - 30 * minute), "lostSeconds"), 0);
    const QJsonArray lost = body.value(QStringLiteral("lost")).toArray();
    QCOMPARE(lost.size(), 1);
    QCOMPARE(ms(lost[0].toObject().value(QStringLiteral("from"))), T - 2 * hour);
    QCOMPARE(ms(lost[0].toObject().value(QStringLiteral("to"))), T - 1 * hour);
    // The finished alarm's 90 s, and the standing one's 5 minutes up to T.
    QCOMPARE(number(at(T - 50 * minute), "alarmSeconds"), 90);
    // The standing alarm counts from T - 5 min to T, the end of the span, not to the current time
    // as the alarm list does.
    QCOMPARE(number(at(T - 5 * minute), "alarmSeconds"), 300);
    QCOMPARE(body.value(QStringLiteral("alarms")).toArray().size(), 2);
    // The timeline lists its alarms oldest first, so index 1 is the standing one, with no cleared
    // time.
    QVERIFY(body.value(QStringLiteral("alarms")).toArray()[1].toObject().value(QStringLiteral("cleared")).isNull());

    // 30 days: 120 buckets of 6 hours; a unit of a bus the history lacks is 404.
    ask.longSpan = true;
    const HistoryQuery::Answer month = query(backend).answer(ask);
    QCOMPARE(month.body.value(QStringLiteral("buckets")).toArray().size(), 120);
    QCOMPARE(month.body.value(QStringLiteral("bucketSeconds")).toInt(), 6 * 3600);
    QCOMPARE(month.body.value(QStringLiteral("totals")).toObject().value(QStringLiteral("lines")).toInt(), 7);
    ask.bus = QStringLiteral("site/C");
    QCOMPARE(query(backend).answer(ask).status, 404);
}

void TestHistoryQuery::aMissingHistoryIsSaid()
{
    // A path in the temporary directory that nothing has created.
    HistoryDatabase none;
    none.path = m_dir.filePath(QStringLiteral("none.sqlite"));
    // Made outside query(), so nothing is cached for it.
    HistoryQuery missing(none);
    HistoryAsk ask;
    ask.words = QStringList{QStringLiteral("fire")};
    ask.toMs = T;
    ask.fromMs = T - day;
    ask.limit = 1;
    const HistoryQuery::Answer answer = missing.answer(ask);
    QCOMPARE(answer.status, 503);
    QVERIFY(answer.body.value(QStringLiteral("error")).toString().contains(QLatin1String("no history")));
    QVERIFY(!QFile::exists(none.path)); // and none was made
}

void TestHistoryQuery::aStatementPastItsTimeIsStopped_data()
{
    addBackendColumn();
    for (const auto& [name, backend] : m_backends)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHistoryQuery::aStatementPastItsTimeIsStopped()
{
    QFETCH(QString, backend);
    // A name of its own, so the clone does not collide with the writer connection it is copied
    // from.
    const QString name = QStringLiteral("slow-") + backend;
    {
        // cloneDatabase copies the writer's driver and settings under the new name; the block ends
        // before removeDatabase so no handle remains.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_backends.at(backend).writer, name);
        if (db.driverName() == QLatin1String("QSQLITE"))
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY")); // as HistoryQuery opens it
        QVERIFY(db.open());
        HistoryDialect dialect(HistorySchema::dialectOf(db));
        QString error;
        // 200 is the bound the session is prepared with; the count below runs far past it.
        QVERIFY2(dialect.prepareSession(db, 200, &error), qPrintable(error));
        // Counting to a billion takes minutes; the session's bound stops it.
        QSqlQuery slow(db);
        dialect.startStatement();
        QVERIFY(!slow.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                          "WHERE x < 1000000000) SELECT COUNT(*) FROM c")));
        // timedOut must recognise the driver's error text as that bound being hit.
        QVERIFY2(dialect.timedOut(slow.lastError().text()), qPrintable(slow.lastError().text()));
        // The session only reads.
        QSqlQuery write(db);
        dialect.startStatement();
        // The writer connection's user deletes freely, so on PostgreSQL this refusal comes from
        // the prepared session; on SQLite the read-only open refuses it as well.
        QVERIFY(!write.exec(QStringLiteral("DELETE FROM lines")));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestHistoryQuery::aWordOfManyLinesPagesAsARareOneDoes_data()
{
    addBackendColumn();
    for (const auto& [name, backend] : m_backends)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHistoryQuery::aWordOfManyLinesPagesAsARareOneDoes()
{
    QFETCH(QString, backend);
    // More lines with the word than HistoryDialect::denseRows, written in
    // another order than their times (an import of older days comes late).
    constexpr int count = int(HistoryDialect::denseRows) + 500;
    QSqlDatabase db = QSqlDatabase::database(m_backends.at(backend).writer);
    // One transaction for all the inserts, committed before any question is asked.
    QVERIFY(db.transaction());
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO lines (id, bus, unit, at, text, n) VALUES (?, ?, ?, ?, ?, 0)"));
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order << (i * 7919) % count; // every i once, shuffled
    // Ids start at 1001, above the fixture's 1 to 10.
    int id = 1000;
    for (int i : order) {
        insert.addBindValue(++id);
        insert.addBindValue(2);
        // Units 40, 41 and 42 of bus 2 in turn, one minute apart from T - 20 days, all inside the
        // 30-day range.
        insert.addBindValue(40 + i % 3);
        insert.addBindValue(T - 20 * day + i * minute);
        insert.addBindValue(QStringLiteral("filler pressure %1").arg(i));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    QVERIFY(db.commit());

    // Walks the pages for one bus and unit and returns an empty list when the lines came newest
    // first by time, each once, in the expected number; otherwise the first five seen and their
    // count, or a failed answer's error, so QCOMPARE shows what went wrong.
    const auto pages = [&](const QString& bus, int unit, int expected) {
        HistoryAsk ask;
        ask.words = QStringList{QStringLiteral("pressure"), QStringLiteral("filler")};
        ask.fromMs = T - 30 * day;
        ask.toMs = T;
        ask.limit = 100;
        ask.context = 1;
        ask.bus = bus;
        ask.unit = unit;
        QStringList seen;
        // At most 40 pages of 100, that is 4,000 matches.
        for (int page = 0; page < 40; ++page) {
            const HistoryQuery::Answer answer = query(backend).answer(ask);
            if (answer.status != 200)
                return QStringList{answer.body.value(QStringLiteral("error")).toString()};
            seen += texts(answer.body.value(QStringLiteral("matches")).toArray());
            if (!answer.body.value(QStringLiteral("more")).toBool())
                break;
            // The cursor text is split at '.' into the parts set as beforeAt and beforeId, here
            // without HistoryAsk::fromQuery.
            const QStringList cursor = answer.body.value(QStringLiteral("next")).toString().split(QLatin1Char('.'));
            ask.paged = true;
            ask.beforeAt = cursor.value(0).toLongLong();
            ask.beforeId = cursor.value(1).toLongLong();
        }
        QStringList wanted;
        // Newest first means i from count - 1 down, since time rises with i; unit -1 keeps every
        // unit.
        for (int i = count - 1; i >= 0; --i)
            if (unit < 0 || 40 + i % 3 == unit)
                wanted << QStringLiteral("filler pressure %1").arg(i);
        return seen == wanted && seen.size() == expected ? QStringList() : seen.mid(0, 5) << QString::number(seen.size());
    };
    // Newest first by their times, every one once, page after page.
    QCOMPARE(pages(QString(), -1, count), QStringList());
    QCOMPARE(pages(QStringLiteral("site/B"), -1, count), QStringList());
    // i % 3 == 1 holds for (count + 1) / 3 values of i below count, e.g. count 5 gives i 1 and 4.
    QCOMPARE(pages(QStringLiteral("site/B"), 41, (count + 1) / 3), QStringList());
}

// Runs the tests with a QCoreApplication, no GUI application.
QTEST_GUILESS_MAIN(TestHistoryQuery)
#include "tst_historyquery.moc"
