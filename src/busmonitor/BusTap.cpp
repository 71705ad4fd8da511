#include "BusTap.h"

#include <QMutexLocker>

BusTap::BusTap(int capacity, QObject* parent)
    : QObject(parent), m_startTime(QDateTime::currentDateTime()), m_ring(capacity)
{
    qRegisterMetaType<BusRows>("BusRows");
    m_clock.start();
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(batchIntervalMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &BusTap::deliver);
}

double BusTap::nowMs() const
{
    return double(m_clock.nsecsElapsed()) / 1e6;
}

void BusTap::frameSent(const QByteArray& bytes)
{
    keep(m_reader.frameSent(bytes, nowMs()));
}

void BusTap::byteReceived(char byte, bool toTerminal)
{
    keep(m_reader.byteReceived(byte, toTerminal, nowMs()));
}

void BusTap::number(BusRows& rows)
{
    for (BusRow& row : rows)
        row.sequence = ++m_sequence;
}

void BusTap::keep(BusRows rows)
{
    if (!rows.isEmpty()) {
        QMutexLocker lock(&m_mutex);
        number(rows);
        for (const BusRow& row : rows)
            m_ring.append(row);
        // The batch is bounded by the ring: beyond it the window would drop them anyway.
        m_batch += rows;
        if (m_batch.size() > m_ring.capacity())
            m_batch.remove(0, m_batch.size() - m_ring.capacity());
    }
    // An open piece (a frame half in, a burst of screen output) is closed by the timer.
    if (!m_batchTimer.isActive() && (!rows.isEmpty() || m_reader.hasOpenPiece()))
        m_batchTimer.start();
}

void BusTap::deliver()
{
    BusRows closed = m_reader.closeQuiet(nowMs());
    BusRows batch;
    qint64 dropped = 0;
    {
        QMutexLocker lock(&m_mutex);
        number(closed);
        for (const BusRow& row : closed)
            m_ring.append(row);
        m_batch += closed;
        batch.swap(m_batch);
        dropped = m_ring.dropped();
    }
    if (m_reader.hasOpenPiece())
        m_batchTimer.start();
    if (!batch.isEmpty())
        emit rowsAdded(batch, dropped);
}

BusRows BusTap::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_ring.rows();
}

qint64 BusTap::dropped() const
{
    QMutexLocker lock(&m_mutex);
    return m_ring.dropped();
}

void BusTap::clear()
{
    QMutexLocker lock(&m_mutex);
    m_ring.clear();
    m_batch.clear();
}
