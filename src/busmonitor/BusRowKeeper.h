#pragma once

#include "BusRing.h"
#include "BusRowReader.h"
#include "BusTape.h"

#include <QList>
#include <QMutex>
#include <QObject>

// The tap's other half: cuts the tapes into rows with the frame reader,
// numbers them, keeps the last `capacity` in a ring and hands them on in
// batches. It cuts on a thread of its own as tapes come in; a window asking
// for the ring cuts what is still waiting itself, so what it gets is whole
// up to the last hand-over whatever that thread is doing.
class BusRowKeeper : public QObject {
    Q_OBJECT
public:
    explicit BusRowKeeper(int capacity, QObject* parent = nullptr);

    // Any thread; the tapes in the order they were recorded. Never waits for a cut.
    void hand(BusTape tape);

    // Any thread; each first cuts what was handed over before it.
    BusRows snapshot();
    qint64 dropped();
    // Forgets the rows kept so far and the count of dropped ones; returns the
    // number of the last row forgotten.
    qint64 clear();

signals:
    // Rows cut since the last batch (at most `capacity`, the newest), and the
    // rows dropped from the ring so far. Emitted on the keeper's thread.
    void rowsAdded(const BusRows& rows, qint64 dropped);

private:
    void takeTurn();
    void cutWaiting();
    void play(const BusTape& tape, BusRows& rows);

    // The hand-over only: held for a moment, so the bus thread never waits for a cut.
    QMutex m_waitingMutex;
    QList<BusTape> m_waiting;
    bool m_turnAsked = false;

    // Whoever cuts holds it: the reader, the ring and the batch are one piece.
    QMutex m_cutting;
    BusRowReader m_reader;
    // Carried from tape to tape: they hold until the next mark.
    double m_timeMs = 0;
    bool m_toTerminal = false;
    BusRing m_ring;
    BusRows m_batch;
    qint64 m_sequence = 0;
};
