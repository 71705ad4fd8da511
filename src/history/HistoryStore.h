#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistorySchema.h"
#include "publish/AlarmRecord.h"
#include "publish/UnitStateSnapshot.h"

#include <QDate>
#include <QHash>
#include <QMetaType>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QSqlQuery;

// The site history's database: one connection, owned by the thread that
// opened it, that writes batches in transactions, removes what is too old
// or too much, and takes in day files. SQLite (WAL, one file) or PostgreSQL
// with the same tables (HistorySchema); every value goes in as a bound
// parameter.
class HistoryStore {
public:
    // A text kept longer than this is cut (a line, a journal line, an alarm's text).
    static constexpr qsizetype maxTextChars = 8192;

    struct Line {
        QString bus;
        int unit = 0;
        qint64 at = 0;
        int n = 0; // rank among the unit's lines of the same millisecond
        QString text;
    };
    struct JournalLine {
        QString bus;
        qint64 at = 0;
        int n = 0; // rank among equal lines of the same second
        QString text;
    };
    struct AlarmList {
        QString bus;
        qint64 seen = 0;
        QList<AlarmRecord> alarms;
        QList<int> priorities; // one per alarm, 0: not given
    };
    struct UnitState {
        QString bus;
        int unit = 0;
        qint64 at = 0;
        UnitStateSnapshot state;
    };
    struct BusStatus {
        QString bus;
        qint64 at = 0;
        QString status;
    };
    struct BusName {
        QString bus;
        QString name;
    };
    struct Batch {
        std::vector<Line> lines;
        std::vector<JournalLine> journal;
        std::vector<AlarmList> alarmLists;
        std::vector<UnitState> states;
        std::vector<BusStatus> statuses;
        std::vector<BusName> names;
        qsizetype size() const
        {
            return qsizetype(lines.size() + journal.size() + alarmLists.size() + states.size()
                             + statuses.size() + names.size());
        }
        bool isEmpty() const { return size() == 0; }
    };
    struct Removed {
        qint64 lines = 0;
        qint64 journal = 0;
        qint64 alarms = 0;
        qint64 states = 0;
        qint64 total() const { return lines + journal + alarms + states; }
    };

    explicit HistoryStore(const QString& connectionName = QStringLiteral("tavrix-history"));
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens (and for SQLite makes) the database and its schema.
    bool open(const HistoryDatabase& where, QString* error);
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;
    HistorySchema::Dialect dialect() const { return m_dialect; }
    const HistoryDatabase& where() const { return m_where; }

    // Everything of the batch in one transaction; nothing when it fails.
    // Lines and journal lines already there are passed over; a unit's state
    // is stored only where it differs from the unit's last stored one, a
    // bus's status likewise; each alarm of a list is made or brought up to
    // date, and the bus's alarms missing from the list are ended.
    bool write(const Batch& batch, QString* error);

    // Removes at most `chunk` rows of each kind older than `cutoff` (ms);
    // `more` says whether some are left. Alarms go once ended.
    bool removeOlderThan(qint64 cutoff, int chunk, Removed* removed, bool* more, QString* error);
    // The bytes the history takes: SQLite's used pages (free pages are
    // used again before the file grows), PostgreSQL's database size. -1 unknown.
    qint64 sizeBytes();
    // Where the oldest part of the history ends when `fraction` (0..1) of
    // its time span is to go: the cut for a size over the limit. -1: empty.
    qint64 cutForFraction(double fraction);
    QString meta(const QString& key);
    bool setMeta(const QString& key, const QString& value);

    // The bus's row (made when new); -1 when the database refuses.
    int busId(const QString& prefix, QString* error);

    // Day files (HistoryImport): whether the file was taken in at this size.
    bool importedAtSize(int bus, const QString& day, const QString& file, qint64 size);
    // A unit's day file, its lines in order. Lines the live ingest already
    // stored (same text, in order, within the day) are matched and keep
    // their time; the others are added with a time estimated from the line
    // before them. `added`: the new rows.
    bool importUnitDay(int bus, int unit, const QDate& day, const QStringList& lines, int* added,
                       QString* error);
    // A journal's day file: each line's time of day, its text.
    bool importJournalDay(int bus, const QDate& day, const QList<QPair<qint64, QString>>& lines,
                          int* added, QString* error);
    bool noteImport(int bus, const QString& day, const QString& file, qint64 size, int lines,
                    QString* error);

    // Row counts (tests and the benchmark).
    qint64 count(const QString& table);

    static QString cleanText(const QString& text);
    // The local day's bounds in ms (the buses' clock is the site's, this one's).
    static qint64 dayStart(const QDate& day);

private:
    bool exec(QSqlQuery& query, QString* error);
    // One transaction around a write: beginWrite() false with the reason; endWrite()
    // commits when `ok`, else (or when the commit fails) rolls back, false
    // with the reason.
    bool beginWrite(QString* error);
    bool endWrite(bool ok, QString* error);
    bool writeLines(const std::vector<Line>& lines, QString* error);
    bool writeAlarms(const AlarmList& list, QString* error);
    bool writeState(const UnitState& state, QString* error);
    bool writeStatus(const BusStatus& status, QString* error);
    bool writeName(const BusName& name, QString* error);
    bool fail(const QString& what, const QSqlQuery& query, QString* error);

    QString m_name;
    HistoryDatabase m_where;
    HistorySchema::Dialect m_dialect = HistorySchema::Dialect::SQLite;
    QHash<QString, int> m_busIds;
    // The last stored state of each (bus, unit) and status of each bus,
    // read from the database the first time they are needed.
    QHash<qint64, QString> m_lastState;
    QHash<int, QString> m_lastStatus;
    QHash<int, QString> m_names;
    std::unique_ptr<QSqlQuery> m_lineBlock; // a prepared insert of lineBlockRows lines
    static constexpr int lineBlockRows = 100;
};

Q_DECLARE_METATYPE(HistoryStore::Removed)
