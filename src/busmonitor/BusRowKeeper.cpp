/*
 * Turns recorded bus tapes into numbered rows. hand queues tapes under a short lock and asks for a
 * single queued takeTurn on the keeper's thread. cutWaiting drains that queue, plays each tape
 * through the frame reader, numbers the rows from 1, and stores them in the ring and the pending
 * batch. takeTurn emits the batch. snapshot, dropped and clear cut first under the same m_cutting
 * lock, so a caller sees every tape handed before its call.
 */
#include "BusRowKeeper.h"

#include "link/ThreadCheck.h"

#include <QMutexLocker>

#include <cstring>

BusRowKeeper::BusRowKeeper(int capacity, QObject* parent) : QObject(parent), m_ring(capacity) {}

void BusRowKeeper::play(const BusTape& tape, BusRows& rows)
{
    const QByteArray& events = tape.events;
    const qsizetype end = events.size();
    qsizetype at = 0;
    // The parts of an event. The tap writes an event whole, so a tape that
    // ends inside one is a fault of the monitor's own: said, not hidden.
    const auto read = [&](void* to, qsizetype size) {
        if (end - at < size) {
            qWarning("bus monitor: a tape ends inside an event; its last %lld bytes are not shown",
                     static_cast<long long>(end - at));
            return false;
        }
        std::memcpy(to, events.constData() + at, size_t(size));
        at += size;
        return true;
    };
    // A tape is received bytes, with the escape byte introducing either a mark (time as a double,
    // then a mode byte) or a sent frame (a 32-bit size, then its bytes). An escape followed by any
    // other byte takes that byte as received, and an escape as the very last byte is received
    // itself.
    while (at < end) {
        char byte = events.at(at++);
        if (byte == BusTape::escape && at < end) {
            const char tag = events.at(at++);
            if (tag == BusTape::markTag) {
                char mode = 0;
                if (!read(&m_timeMs, sizeof m_timeMs) || !read(&mode, 1))
                    break;
                m_toTerminal = mode != 0;
                continue;
            }
            if (tag == BusTape::frameTag) {
                qint32 size = 0;
                if (!read(&size, sizeof size))
                    break;
                // A negative size reads as an empty frame.
                QByteArray frame(qMax(size, 0), Qt::Uninitialized);
                if (!read(frame.data(), frame.size()))
                    break;
                rows += m_reader.frameSent(frame, m_timeMs);
                continue;
            }
            byte = tag; // the escape byte itself, received
        }
        rows += m_reader.byteReceived(byte, m_toTerminal, m_timeMs);
    }
    // A run or frame that is quiet long enough by the tape's end time is closed now rather than at
    // the next tape.
    rows += m_reader.closeQuiet(tape.endMs);
}

void BusRowKeeper::hand(BusTape tape)
{
    bool askTurn = false;
    {
        QMutexLocker lock(&m_waitingMutex);
        m_waiting.append(std::move(tape));
        // Only the first hand-over since the last turn queues takeTurn; later tapes just join
        // m_waiting.
        askTurn = !m_turnAsked;
        m_turnAsked = true;
    }
    if (askTurn)
        QMetaObject::invokeMethod(this, &BusRowKeeper::takeTurn, Qt::QueuedConnection);
}

void BusRowKeeper::takeTurn()
{
    TAVRIX_ON_OWN_THREAD(this);
    {
        QMutexLocker lock(&m_waitingMutex);
        // Cleared before cutting, so a tape handed during the cut queues another turn instead of
        // waiting unseen.
        m_turnAsked = false;
    }
    BusRows batch;
    qint64 dropped = 0;
    {
        QMutexLocker lock(&m_cutting);
        cutWaiting();
        batch.swap(m_batch);
        dropped = m_ring.dropped();
    }
    if (batch.size() > m_ring.capacity())
        batch.remove(0, batch.size() - m_ring.capacity());
    // Rows cut for a window between two turns go out here as well.
    if (!batch.isEmpty())
        emit rowsAdded(batch, dropped);
}

void BusRowKeeper::cutWaiting()
{
    // Loops until the queue is empty, because hand may add tapes while a cut runs.
    for (;;) {
        QList<BusTape> tapes;
        {
            QMutexLocker lock(&m_waitingMutex);
            tapes.swap(m_waiting);
        }
        if (tapes.isEmpty())
            return;
        for (const BusTape& tape : tapes) {
            BusRows rows;
            play(tape, rows);
            for (BusRow& row : rows)
                row.sequence = ++m_sequence;
            m_batch += rows;
            for (BusRow& row : rows)
                m_ring.append(std::move(row));
            // Beyond the ring's size a window would drop them anyway; cut
            // back now and then, not at every tape.
            if (m_batch.size() > 2 * m_ring.capacity())
                m_batch.remove(0, m_batch.size() - m_ring.capacity());
        }
    }
}

BusRows BusRowKeeper::snapshot()
{
    QMutexLocker lock(&m_cutting);
    cutWaiting();
    return m_ring.rows();
}

qint64 BusRowKeeper::dropped()
{
    QMutexLocker lock(&m_cutting);
    cutWaiting();
    return m_ring.dropped();
}

qint64 BusRowKeeper::clear()
{
    QMutexLocker lock(&m_cutting);
    cutWaiting();
    m_ring.clear();
    m_batch.clear();
    // m_sequence is not reset, so numbers keep rising after a clear.
    return m_sequence;
}
