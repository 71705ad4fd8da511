#pragma once

#include "history/HistoryStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>

// Takes what the buses publish under the topic root and writes it to the
// history in batches: every `batchMs` or `batchRows` rows, whichever comes
// first, in one transaction. It is the only user of the store's connection
// and runs on the thread that made it (the program does nothing else).
//
// What waits for the database is bounded (`queueRows`): while the database
// refuses or lags, the oldest lines beyond that go, and the journal says
// how many. Messages are read as the publisher's records; one that is none,
// or over `payloadBytes`, is left out and counted.
//
// A line delivered again (a reconnect) is stored once: a line's identity is
// its bus, unit, time and rank among the unit's lines of that millisecond,
// the rank counted afresh on each connection, as the messages come again in
// their order.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int batchRows = 1000;
        int batchMs = 200;
        qsizetype queueRows = 200000;
        qsizetype payloadBytes = 256 * 1024;
        int alarmsPerBus = 256;
        // Buses it keeps: a flood of forged prefixes must not grow it without end.
        int buses = 1024;
        int retryMs = 1000;
    };
    struct Retention {
        int keepDays = 0;     // 0: no limit by age
        qint64 maxBytes = 0;  // 0: no limit by size
        int everyMs = 3600 * 1000;
        int chunkRows = 20000; // removed per step, between batches
    };

    HistoryWriter(HistoryStore& store, const QByteArray& root, QObject* parent = nullptr);
    HistoryWriter(HistoryStore& store, const QByteArray& root, Limits limits, QObject* parent = nullptr);

    void setRetention(const Retention& retention);

    // One message of the subscription `<root>/#`. False when it was left out.
    bool take(const QByteArray& topic, const QByteArray& payload, bool retained, const QDateTime& now);
    // A new connection to the broker: what comes again is ranked afresh.
    void connectionChanged(bool connected);
    // Writes what waits now. False when the database refused (it waits on).
    bool flush();
    // Starts a pass of retention (also done every Retention::everyMs).
    void runRetention();
    bool retentionRunning() const { return m_retentionCutoff >= 0; }

    qsizetype waiting() const { return m_batch.size(); }
    quint64 stored() const { return m_stored; }
    quint64 leftOut() const { return m_leftOut; }
    quint64 dropped() const { return m_dropped; }

signals:
    // A journal line (the program writes it on standard error).
    void say(const QString& text);
    void written(qsizetype rows);
    void retentionDone(const HistoryStore::Removed& removed);

private:
    bool leaveOut()
    {
        ++m_leftOut;
        return false;
    }
    // False (and said, at most once a minute) for a new bus past the limit.
    bool knownBus(const QString& bus);
    void added();
    void retentionStep();
    void reportFailure(const QString& error);

    HistoryStore& m_store;
    QByteArray m_root;
    Limits m_limits;
    Retention m_retention;
    HistoryStore::Batch m_batch;
    QTimer m_flushTimer;
    QTimer m_retentionTimer;
    QElapsedTimer m_sinceFailure;
    bool m_failing = false;
    QString m_lastError;
    // The rank of the next line of a (bus, unit) at its last millisecond.
    QHash<QPair<QString, int>, QPair<qint64, int>> m_lineRanks;
    struct JournalRank {
        qint64 at = -1;
        QHash<QString, int> seen;
    };
    QHash<QString, JournalRank> m_journalRanks;
    QHash<QString, QByteArray> m_alarmPayloads;
    QSet<QString> m_buses;
    QElapsedTimer m_busesSaid;
    quint64 m_stored = 0;
    quint64 m_leftOut = 0;
    quint64 m_dropped = 0;
    quint64 m_droppedSaid = 0;
    QElapsedTimer m_droppedClock;
    qint64 m_retentionCutoff = -1;
    HistoryStore::Removed m_removed;
};
