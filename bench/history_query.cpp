// What the board's history questions cost: a history of LINES lines (default
// 1,000,000) spread over 30 days, 64 buses and 64 units each, written to an
// SQLite file in a temporary folder (schema and FTS index as tavrix-history
// makes them), then each question asked again and again through HistoryQuery
// as the board's reader thread asks it:
//  - search: a rare word (a few matches), a word in ~1 % and one in ~20 % of
//    the lines, over 30 days, then narrowed to a bus, and a unit;
//  - the alarm history of 7 days, and a unit's timeline of 24 h and 30 days.
// Prints p50 and p99 per question. Goal: a search's p99 at most 200 ms.
// With "postgresql" the same history goes into a PostgreSQL server started
// here (as the tests start theirs) and the same questions are asked there.
//   bench_history_query [LINES] [postgresql]

#include "history/HistoryAsk.h"
#include "history/HistoryQuery.h"
#include "history/HistorySchema.h"
#include "support/PostgresServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 day = 86400000;

// Takes the timings by value and sorts that copy, then reads each percentile by index: with 50
// runs p50 is index 25 and p99 is min(49, size_t(49.5)) = 49, so p99 is always the slowest run; 30
// runs give index 29, again the slowest.
void report(const char* what, std::vector<double> ms, int matches)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::printf("  %-44s p50 %7.1f ms  p99 %7.1f ms  (%d matches on the first page)\n", what, at(0.5), at(0.99), matches);
}

// The same kind of history made in the server by the server itself.
bool fillPostgres(PostgresServer& server, qint64 lines, qint64 from, HistoryDatabase* where)
{
    // Starts the server, turns its address into the HistoryDatabase that the questions will use
    // later, and then fills that database through a connection of its own, named "fill".
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return false;
    }
    if (!HistoryDatabase::parse(server.url(), server.passwordFile(), where, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fill"));
    db.setHostName(where->host);
    db.setPort(where->port);
    db.setDatabaseName(where->database);
    db.setUserName(where->user);
    db.setPassword(QString::fromUtf8(where->password));
    if (!db.open() || !HistorySchema::ensure(db, &error)) {
        std::fprintf(stderr, "%s %s\n", qPrintable(db.lastError().text()), qPrintable(error));
        return false;
    }
    QElapsedTimer fill;
    fill.start();
    const qint64 span = 30 * day;
    const QString words = QStringLiteral("(ARRAY['STATUS','OK','TEMP','LEVEL','ZONE','DOOR','PUMP','FAN'])");
    // The server builds the rows itself with generate_series, so no random numbers are used. Bus
    // 1+(i*7)%64 and unit (i*13)%64 go through all 64 values every 64 lines, because 7 and 13
    // share no factor with 64. (i*37)%1000 is below 200 for exactly 200 of every 1000 lines
    // (PRESSURE) and below 10 for 10 of them (VALVE), so each VALVE line also carries PRESSURE.
    const QStringList statements{
        QStringLiteral("INSERT INTO buses (id, prefix, name) SELECT b, 'site/bus' || b, '' FROM generate_series(1, 64) b"),
        QStringLiteral("INSERT INTO lines (bus, unit, at, text, n) SELECT 1 + (i * 7) %% 64, (i * 13) %% 64, "
                       "? + i * ? / ?, %1[1 + (i * 31) %% 8] || ' ' || (i * 17) %% 1000 || ' ' || %1[1 + (i * 11) %% 8] "
                       "|| CASE WHEN (i * 37) %% 1000 < 200 THEN ' PRESSURE' ELSE '' END "
                       "|| CASE WHEN (i * 37) %% 1000 < 10 THEN ' VALVE' ELSE '' END "
                       "|| CASE WHEN i %% (? / 5) = 0 THEN ' QUOKKA' ELSE '' END, 0 FROM generate_series(0::bigint, ? - 1) i")
            .arg(words),
        QStringLiteral("INSERT INTO alarms (bus, unit, raised, text, cleared, seen) SELECT 1 + (i * 7) %% 64, (i * 13) %% 64, "
                       "? + i * (? / 5000), 'FIRE', ? + i * (? / 5000) + 60000, ? FROM generate_series(0::bigint, 4999) i"),
        QStringLiteral("INSERT INTO unit_states (bus, unit, at, state, lamp, alarm, lost, missing, acknowledged, answers, misses) "
                       "SELECT 1, 5, ? + i * (? / 2000), CASE WHEN i %% 2 = 1 THEN 'lost' ELSE 'answering' END, 'green', 0, "
                       "i %% 2, 0, 1, i * 100, i * 3 FROM generate_series(0::bigint, 1999) i"),
        QStringLiteral("ANALYZE"),
    };
    // The values follow the order of the "?" in each statement. For the lines statement that is
    // from, span and lines for the time, lines for the QUOKKA step and lines for the series end.
    // For the alarms it is from and span twice, then from for seen.
    const QList<QVariantList> values{{},
                                     {from, span, lines, lines, lines},
                                     {from, span, from, span, from},
                                     {from, span},
                                     {}};
    QSqlQuery q(db);
    for (int k = 0; k < statements.size(); ++k) {
        // Every value a BIGINT: the server would take a bare one as an INTEGER.
        q.prepare(QString(statements[k])
                      .replace(QLatin1String("%%"), QLatin1String("%"))
                      .replace(QLatin1String("?"), QLatin1String("CAST(? AS BIGINT)")));
        for (const QVariant& value : values[k])
            q.addBindValue(value);
        // Statements without values run as their raw text, which has no "%%" and no "?" to
        // rewrite.
        if (!(values[k].isEmpty() ? q.exec(statements[k]) : q.exec())) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    QSqlQuery size(db);
    // The size is that of the whole database, indexes and the ANALYZE statistics included, so the
    // bytes-a-line figure is that total divided by the line count.
    size.exec(QStringLiteral("SELECT pg_database_size(current_database())"));
    size.next();
    std::printf("PostgreSQL history of %lld lines over 30 days written in %.1f s: %.1f MB (%.0f bytes a line)\n",
                lines, double(fill.elapsed()) / 1000, size.value(0).toDouble() / 1e6,
                size.value(0).toDouble() / double(lines));
    // Both the connection and the handle must be released before removeDatabase, or Qt warns that
    // the connection is still in use.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // LINES is the first argument and "postgresql" only counts as the second one, so choosing
    // PostgreSQL means giving a line count too.
    const qint64 lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const bool postgres = argc > 2 && QByteArray(argv[2]) == "postgresql";
    // The temporary folder and the SQLite file in it are removed when main returns.
    QTemporaryDir dir;
    PostgresServer server;
    HistoryDatabase where;
    const QString file = dir.filePath(QStringLiteral("history.sqlite"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Both fills spread their history from here to about now, so the 30-day windows below cover
    // all of it.
    const qint64 from = now - 30 * day;
    if (postgres && !fillPostgres(server, lines, from, &where))
        return 1;
    if (!postgres) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        // WAL and synchronous=OFF make SQLite skip waiting for the disk during the fill.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        QString error;
        if (!HistorySchema::ensure(db, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer fill;
        fill.start();
        db.transaction();
        for (int b = 1; b <= 64; ++b) {
            q.prepare(QStringLiteral("INSERT INTO buses (id, prefix, name) VALUES (?, ?, '')"));
            q.addBindValue(b);
            q.addBindValue(QStringLiteral("site/bus%1").arg(b));
            q.exec();
        }
        // Words: "pressure" in ~20 % of the lines, "valve" in ~1 %, "quokka" in 5 lines.
        const QStringList common{"STATUS", "OK", "TEMP", "LEVEL", "ZONE", "DOOR", "PUMP", "FAN"};
        // A fixed seed writes the same history on every run, so the timings can be compared.
        QRandomGenerator random(7);
        q.prepare(QStringLiteral("INSERT INTO lines (bus, unit, at, text, n) VALUES (?, ?, ?, ?, 0)"));
        for (qint64 i = 0; i < lines; ++i) {
            QString text = common[int(random.bounded(common.size()))] + QLatin1Char(' ')
                           + QString::number(random.bounded(1000)) + QLatin1Char(' ')
                           + common[int(random.bounded(common.size()))];
            const quint32 roll = random.bounded(1000u);
            if (roll < 200)
                text += QStringLiteral(" PRESSURE");
            if (roll < 10)
                text += QStringLiteral(" VALVE");
            // QUOKKA lands where i is a multiple of lines/5: i = 0, 200000, ..., 800000 for a
            // million lines, but 6 lines when LINES is 12, because 12/5 = 2 gives i = 0, 2, ...,
            // 10.
            if (i % (lines / 5) == 0)
                text += QStringLiteral(" QUOKKA");
            q.addBindValue(int(random.bounded(64u)) + 1);
            q.addBindValue(int(random.bounded(64u)));
            // With a million lines the times are 2,592 ms apart, and i*30 days stays far inside
            // qint64.
            q.addBindValue(from + i * (30 * day) / lines); // in the order they came
            q.addBindValue(text);
            q.exec();
            // A commit every 100,000 lines, after i = 99,999, 199,999 and so on, keeps each
            // transaction bounded. The last partial batch is committed at the end of the fill.
            if (i % 100000 == 99999) {
                db.commit();
                db.transaction();
            }
        }
        q.prepare(QStringLiteral("INSERT INTO alarms (bus, unit, raised, text, cleared, seen) VALUES (?, ?, ?, 'FIRE', ?, ?)"));
        for (int i = 0; i < 5000; ++i) {
            // Each alarm is raised at a whole random second within the 30 days and cleared 60 s
            // later. Its seen time is the raised time.
            const qint64 raised = from + qint64(random.bounded(30 * 86400)) * 1000;
            q.addBindValue(int(random.bounded(64u)) + 1);
            q.addBindValue(int(random.bounded(64u)));
            q.addBindValue(raised);
            q.addBindValue(raised + 60000);
            q.addBindValue(raised);
            q.exec();
        }
        q.prepare(QStringLiteral("INSERT INTO unit_states (bus, unit, at, state, lamp, alarm, lost, missing, acknowledged, "
                                 "answers, misses) VALUES (1, 5, ?, ?, 'green', 0, ?, 0, 1, ?, ?)"));
        // Only bus 1, unit 5 gets states: 2000 of them, 1,296,000 ms apart, with lost set on the
        // odd rows.
        for (int i = 0; i < 2000; ++i) {
            q.addBindValue(from + i * (30 * day) / 2000);
            q.addBindValue(i % 2 ? QStringLiteral("lost") : QStringLiteral("answering"));
            q.addBindValue(i % 2);
            q.addBindValue(i * 100);
            q.addBindValue(i * 3);
            q.exec();
        }
        db.commit();
        // TRUNCATE copies the WAL back into the main file and empties it, so the file size printed
        // next counts all the data.
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        std::printf("history of %lld lines over 30 days written in %.1f s: %.1f MB (%.0f bytes a line)\n",
                    lines, double(fill.elapsed()) / 1000, double(QFileInfo(file).size()) / 1e6,
                    double(QFileInfo(file).size()) / double(lines));
        q.finish();
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
        where.path = file;
    }
    HistoryQuery query(where);
    // Asks the question runs times and times each answer in ms. An answer other than 200 prints
    // its error and gives up without a report. The match count is the largest array under
    // "matches", "alarms" or "buckets", whichever one the kind of question fills.
    const auto ask = [&](const char* what, HistoryAsk question, int runs) {
        std::vector<double> ms;
        int matches = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const HistoryQuery::Answer answer = query.answer(question);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (answer.status != 200) {
                std::printf("  %s: %d %s\n", what, answer.status,
                            qPrintable(answer.body.value(QStringLiteral("error")).toString()));
                return;
            }
            for (const char* key : {"matches", "alarms", "buckets"})
                matches = std::max<int>(matches, int(answer.body.value(QLatin1String(key)).toArray().size()));
        }
        report(what, ms, matches);
    };
    HistoryAsk search;
    search.kind = HistoryAsk::Kind::Search;
    search.toMs = now;
    search.fromMs = now - 30 * day;
    search.limit = 20;
    search.context = 2;
    std::printf("search, 20 matches a page with 2 lines of context each side:\n");
    // Each word is asked over every bus, then on site/bus7, and then on unit 12 of site/bus7,
    // because the bus is still set when the unit is. Both filters are cleared again before the
    // next word.
    for (const char* word : {"quokka", "valve", "pressure"}) {
        search.words = QStringList{QString::fromLatin1(word)};
        search.bus.clear();
        search.unit = -1;
        // The string made by qPrintable lives until the end of this statement, and ask uses it
        // only inside the call.
        ask(qPrintable(QStringLiteral("\"%1\", 30 days, every bus").arg(QLatin1String(word))), search, 50);
        search.bus = QStringLiteral("site/bus7");
        ask(qPrintable(QStringLiteral("\"%1\", 30 days, one bus").arg(QLatin1String(word))), search, 50);
        search.unit = 12;
        ask(qPrintable(QStringLiteral("\"%1\", 30 days, one unit").arg(QLatin1String(word))), search, 50);
    }
    // Every VALVE line also holds PRESSURE, so this pair matches about the 1 % of lines that hold
    // VALVE.
    search.words = QStringList{QStringLiteral("pressure"), QStringLiteral("valve")};
    search.bus.clear();
    search.unit = -1;
    ask("\"pressure valve\", 30 days, every bus", search, 50);

    HistoryAsk alarms;
    alarms.kind = HistoryAsk::Kind::Alarms;
    alarms.toMs = now;
    // About 5000 × 7/30 ≈ 1,167 alarms fall in these 7 days, which is more than one page of 200.
    alarms.fromMs = now - 7 * day;
    alarms.limit = 200;
    std::printf("the alarm history and a timeline:\n");
    ask("alarms of 7 days (200 a page) and counts", alarms, 30);
    HistoryAsk timeline;
    timeline.kind = HistoryAsk::Kind::Timeline;
    // Bus 1, unit 5 is the only unit that has state rows, so this timeline has data to group.
    timeline.bus = QStringLiteral("site/bus1");
    timeline.unit = 5;
    timeline.toMs = now;
    ask("timeline of a unit, 24 h", timeline, 30);
    // The same question is asked again over the long span that the output line labels 30 days.
    timeline.longSpan = true;
    ask("timeline of a unit, 30 days", timeline, 30);
    return 0;
}
