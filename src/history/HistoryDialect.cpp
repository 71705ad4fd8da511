/*
 * Holds the SQL text and session setup that differ between SQLite and PostgreSQL for the history
 * queries. linesMatching, newestFirst and matchValue make the pieces of a search statement, and
 * isDense chooses between its two shapes by asking each database how many lines hold the words.
 * prepareSession must run on a connection before its statements: on SQLite it installs a progress
 * handler reading a Deadline owned here, startStatement restarts that deadline's clock before each
 * statement, and timedOut recognises the error texts a stopped statement gives on either database.
 */
#include "history/HistoryDialect.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>

// Read by the progress handler on every call: clock is the current statement's start, limitMs its
// budget.
struct HistoryDialect::Deadline {
    QElapsedTimer clock;
    int limitMs = 0;
};

HistoryDialect::HistoryDialect(HistorySchema::Dialect dialect) : m_dialect(dialect) {}

HistoryDialect::~HistoryDialect() = default;

QString HistoryDialect::linesMatching(bool dense) const
{
    if (m_dialect == HistorySchema::Dialect::PostgreSQL)
        return QStringLiteral("FROM lines l WHERE l.tsv @@ plainto_tsquery('simple', ?)");
    // INDEXED BY forces the time index, and the + before l.id keeps SQLite from driving the IN
    // test by rowid, so lines are walked newest first and each checked against the FTS subquery.
    if (dense)
        return QStringLiteral("FROM lines l INDEXED BY lines_at WHERE +l.id IN "
                              "(SELECT rowid FROM lines_fts WHERE lines_fts MATCH ?)");
    return QStringLiteral("FROM lines_fts JOIN lines l ON l.id = lines_fts.rowid WHERE lines_fts MATCH ?");
}

QString HistoryDialect::newestFirst(bool dense) const
{
    // The + 0 makes the sort key an expression no index supplies, so PostgreSQL is not drawn to
    // the time index for a rare word; dense words keep the plain column.
    if (m_dialect == HistorySchema::Dialect::PostgreSQL && !dense)
        return QStringLiteral("l.at + 0 DESC, l.id DESC");
    return QStringLiteral("l.at DESC, l.id DESC");
}

bool HistoryDialect::isDense(QSqlDatabase& db, const QStringList& words)
{
    if (m_dialect == HistorySchema::Dialect::PostgreSQL) {
        // The statistics' most common words of the lines and how often each is in one.
        QSqlQuery stats(db);
        startStatement();
        if (!stats.exec(QStringLiteral("SELECT s.most_common_elems::text, s.most_common_elem_freqs::text, c.reltuples "
                                       "FROM pg_stats s JOIN pg_class c ON c.relname = s.tablename "
                                       "WHERE s.tablename = 'lines' AND s.attname = 'tsv' LIMIT 1"))
            || !stats.next())
            return false;
        const auto list = [](QString text) {
            // Statistics arrive as array text such as {a,b,"c d"}: the braces are cut, the items
            // split on commas and their quotes removed.
            text = text.mid(1, text.size() - 2); // {a,b,"c d"}
            QStringList items;
            for (QString item : text.split(QLatin1Char(',')))
                items << item.remove(QLatin1Char('"'));
            return items;
        };
        const QStringList common = list(stats.value(0).toString());
        const QStringList frequencies = list(stats.value(1).toString());
        const double rows = stats.value(2).toDouble();
        stats.finish();
        QSqlQuery lexemes(db);
        lexemes.prepare(QStringLiteral("SELECT unnest(tsvector_to_array(to_tsvector('simple', ?)))"));
        lexemes.addBindValue(words.join(QLatin1Char(' ')));
        startStatement();
        if (!lexemes.exec())
            return false;
        // Each lexeme must be among the common elements with frequency × rows above denseRows; one
        // rare or unlisted lexeme ends the test. Example: 0.01 on 500000 rows estimates 5000
        // lines, over 2000.
        bool any = false;
        while (lexemes.next()) {
            any = true;
            const qsizetype at = common.indexOf(lexemes.value(0).toString());
            if (at < 0 || frequencies.value(at).toDouble() * rows <= double(denseRows))
                return false;
        }
        // Words that yield no lexeme at all count as not dense.
        return any;
    }
    // The index's count of lines per word, through a table of this
    // connection's own (temp: the history itself stays untouched).
    QSqlQuery query(db);
    // fts5vocab in row mode gives per term the number of rows (doc) holding it; IF NOT EXISTS lets
    // later calls on the same connection reuse the table.
    if (!query.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.lines_words "
                                   "USING fts5vocab(main, 'lines_fts', 'row')")))
        return false;
    query.prepare(QStringLiteral("SELECT doc FROM temp.lines_words WHERE term = ?"));
    qint64 fewest = -1;
    for (const QString& word : words) {
        // The index's tokens of the word: its letters and digits, lower case.
        for (const QString& token : word.toLower().split(QRegularExpression(QStringLiteral("[^\\w]+")), Qt::SkipEmptyParts)) {
            query.addBindValue(token);
            startStatement();
            if (!query.exec())
                return false;
            const qint64 rows = query.next() ? query.value(0).toLongLong() : 0;
            query.finish();
            // The smallest count decides: with counts 5000 and 300, fewest is 300 and the search
            // is not dense; with no tokens fewest stays -1 and the answer is false.
            fewest = fewest < 0 ? rows : std::min(fewest, rows);
        }
    }
    return fewest > denseRows;
}

QString HistoryDialect::matchValue(const QStringList& words) const
{
    if (m_dialect == HistorySchema::Dialect::PostgreSQL)
        return words.join(QLatin1Char(' '));
    // Each word one FTS5 string ("" inside doubled): no operator, column
    // filter or parenthesis of the asker's reaches the query; the strings
    // side by side must all be in the line.
    QStringList quoted;
    // Example: the word ab"c becomes "ab""c".
    for (QString word : words)
        quoted << QLatin1Char('"') + word.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
}

bool HistoryDialect::prepareSession(QSqlDatabase& db, int limitMs, QString* error)
{
    if (m_dialect == HistorySchema::Dialect::PostgreSQL) {
        QSqlQuery query(db);
        // Both settings last for the rest of the session; statement_timeout takes milliseconds, so
        // limitMs passes unchanged.
        for (const QString& statement :
             {QStringLiteral("SET default_transaction_read_only = on"),
              QStringLiteral("SET statement_timeout = %1").arg(limitMs)}) {
            if (!query.exec(statement)) {
                *error = query.lastError().text();
                return false;
            }
        }
        return true;
    }
    const QVariant handle = db.driver()->handle();
    // Qt's SQLite driver hands out its handle as a QVariant of type sqlite3*; any other type means
    // the connection has no such handle.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        *error = QStringLiteral("the SQLite driver gives no connection handle");
        return false;
    }
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    // The Deadline is made once and reused, so a second call only resets the limit and the clock
    // while the handler keeps the same pointer.
    if (!m_deadline)
        m_deadline = std::make_unique<Deadline>();
    m_deadline->limitMs = limitMs;
    m_deadline->clock.start();
    // SQLite calls the handler about every 10000 virtual machine steps; returning 1 aborts the
    // running statement with an interrupted error, which timedOut recognises.
    sqlite3_progress_handler(
        connection, 10000,
        [](void* data) -> int {
            const auto* deadline = static_cast<const Deadline*>(data);
            return deadline->clock.hasExpired(deadline->limitMs) ? 1 : 0;
        },
        m_deadline.get());
    return true;
}

void HistoryDialect::startStatement()
{
    // On PostgreSQL no Deadline exists, so this does nothing.
    if (m_deadline)
        m_deadline->clock.start();
}

bool HistoryDialect::timedOut(const QString& errorText) const
{
    // The first text is SQLite's interrupt, the other two come from PostgreSQL cancelling a
    // statement past statement_timeout.
    return errorText.contains(QLatin1String("interrupted"), Qt::CaseInsensitive)
           || errorText.contains(QLatin1String("statement timeout"), Qt::CaseInsensitive)
           || errorText.contains(QLatin1String("canceling statement"), Qt::CaseInsensitive);
}
