#pragma once

#include "BusRing.h"
#include "BusRowReader.h"
#include "BusTape.h"

#include <QMutex>
#include <QObject>

// The tap's other half, on a thread of its own: cuts each tape into rows,
// numbers them, keeps the last `capacity` in a ring and hands each tape's
// rows on in one batch. The ring is behind a lock: windows read it from
// their own thread.
class BusRowKeeper : public QObject {
    Q_OBJECT
public:
    explicit BusRowKeeper(int capacity, QObject* parent = nullptr);

    // Takes the tapes in the order they were recorded.
    void take(const BusTape& tape);

    // Copies, safe from any thread.
    BusRows snapshot() const;
    qint64 dropped() const;
    // Forgets the rows kept so far and the count of dropped ones; returns the
    // number of the last row forgotten.
    qint64 clear();

signals:
    // A tape's rows (at most `capacity`, the newest), and the rows dropped from the ring so far.
    void rowsAdded(const BusRows& rows, qint64 dropped);

private:
    void play(const BusTape& tape, BusRows& rows);

    BusRowReader m_reader;
    // Carried from tape to tape: they hold until the next mark.
    double m_timeMs = 0;
    bool m_toTerminal = false;
    mutable QMutex m_mutex;
    BusRing m_ring;
    qint64 m_sequence = 0;
};
