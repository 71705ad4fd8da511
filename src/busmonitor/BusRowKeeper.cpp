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
    rows += m_reader.closeQuiet(tape.endMs);
}

void BusRowKeeper::take(const BusTape& tape)
{
    TAVRIX_ON_OWN_THREAD(this);
    BusRows rows;
    play(tape, rows);
    if (rows.isEmpty())
        return;
    qint64 dropped = 0;
    {
        QMutexLocker lock(&m_mutex);
        for (BusRow& row : rows) {
            row.sequence = ++m_sequence;
            m_ring.append(row);
        }
        dropped = m_ring.dropped();
    }
    // Beyond the ring's size a window would drop them anyway.
    if (rows.size() > m_ring.capacity())
        rows.remove(0, rows.size() - m_ring.capacity());
    emit rowsAdded(rows, dropped);
}

BusRows BusRowKeeper::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_ring.rows();
}

qint64 BusRowKeeper::dropped() const
{
    QMutexLocker lock(&m_mutex);
    return m_ring.dropped();
}

qint64 BusRowKeeper::clear()
{
    QMutexLocker lock(&m_mutex);
    m_ring.clear();
    return m_sequence;
}
