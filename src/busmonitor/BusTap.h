#pragma once

#include "BusRing.h"
#include "BusRowReader.h"
#include "link/BusObserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QTimer>

// Watches the bus from the pump's side: cuts what it sees into rows, keeps the
// last `capacity` in a ring and hands new rows on in batches, at most
// 10 times a second, so the bus never waits for a window. The ring and the
// batch are behind a lock: the window may read them from another thread.
class BusTap : public QObject, public BusObserver {
    Q_OBJECT
public:
    static constexpr int defaultCapacity = 10000;
    static constexpr int batchIntervalMs = 100;

    explicit BusTap(int capacity = defaultCapacity, QObject* parent = nullptr);

    void frameSent(const QByteArray& bytes) override;
    void byteReceived(char byte, bool toTerminal) override;

    // Copies, safe from any thread.
    BusRows snapshot() const;
    qint64 dropped() const;
    // Forgets the rows kept so far and the count of dropped ones.
    void clear();
    QDateTime startTime() const { return m_startTime; }

signals:
    // Rows completed since the last batch, and the rows dropped from the ring so far.
    void rowsAdded(const BusRows& rows, qint64 dropped);

private:
    double nowMs() const;
    void keep(BusRows rows);
    void number(BusRows& rows);
    void deliver();

    const QDateTime m_startTime;
    QElapsedTimer m_clock;
    BusRowReader m_reader;
    QTimer m_batchTimer;
    mutable QMutex m_mutex;
    BusRing m_ring;
    BusRows m_batch;
    qint64 m_sequence = 0;
};
