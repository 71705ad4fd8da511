#pragma once

#include <QtGlobal>

#include "BusRow.h"
#include "BusTape.h"
#include "BusTapeRecorder.h"
#include "link/BusObserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

class BusRowKeeper;
class QAbstractEventDispatcher;

// Watches the bus from the pump's side at next to no cost to it: each byte
// and frame is only written down, with the time read once per pass of the
// event loop (bytes read together were read at the same moment). Every
// 100 ms the record goes to the keeper, which cuts it into rows on a thread
// of its own, keeps the last `capacity` in a ring and hands new rows on, so
// the bus never waits for the monitor nor for a window.
class BusTap : public QObject, public BusObserver {
    Q_OBJECT
public:
    static constexpr int defaultCapacity = 10000;
    static constexpr int batchIntervalMs = 100;

    explicit BusTap(int capacity = defaultCapacity, QObject* parent = nullptr);
    ~BusTap() override;

    // On the tap's thread.
    void frameSent(const QByteArray& bytes) override;
    void byteReceived(char byte, bool toTerminal) override
    {
        if (Q_UNLIKELY(m_newPass || toTerminal != m_toTerminal))
            mark(toTerminal);
        m_recorder.byte(byte);
    }

    // Copies, safe from any thread: every row up to the last hand-over (at
    // most 100 ms ago, or the last event on the bus when it fell quiet).
    BusRows snapshot() const;
    qint64 dropped() const;
    // Forgets the rows kept so far and the count of dropped ones; returns the
    // number of the last row forgotten (rows of a batch still on its way are
    // numbered up to it).
    qint64 clear();
    QDateTime startTime() const { return m_startTime; }
    // The bus has been quiet long enough for every piece to be closed: the
    // tap hands nothing over until it speaks again. On the tap's thread.
    bool resting() const { return !m_batchTimer.isActive(); }

signals:
    // Rows completed since the last batch, and the rows dropped from the ring
    // so far; at most 10 times a second. Emitted on the monitor's own thread:
    // a receiver living on another thread gets it queued, as a copy.
    void rowsAdded(const BusRows& rows, qint64 dropped);

private:
    void stamp();
    void mark(bool toTerminal);
    void watchPasses();
    void handOver();

    const QDateTime m_startTime;
    QElapsedTimer m_clock;
    QTimer m_batchTimer;
    QThread m_keeperThread;
    BusRowKeeper* m_keeper;

    BusTapeRecorder m_recorder;
    bool m_toTerminal = false;
    // The event loop has begun a new pass since the time was last read.
    bool m_newPass = true;
    double m_passMs = 0;
    double m_lastEventMs = 0;
    QPointer<QAbstractEventDispatcher> m_dispatcher;
};
