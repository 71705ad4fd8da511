#include "ByteBuffer.h"

#include <algorithm>
#include <atomic>

QByteArray ByteBuffer::take(qsizetype room)
{
    m_bytes.resize(m_used); // a smaller size keeps the memory: nothing is copied
    QByteArray out = std::move(m_bytes);
    start(room);
    m_spare = out;
    return out;
}

void ByteBuffer::start(qsizetype room)
{
    // The array handed out last time is written again once its reader has let
    // go of it: fresh memory would cost a page fault every 4 KB.
    if (!m_spare.isDetached() || m_spare.capacity() < room) {
        m_bytes = QByteArray();
    } else {
        // Pairs with the reader's release of its copy: its reads are done.
        std::atomic_thread_fence(std::memory_order_acquire);
        m_bytes = std::move(m_spare);
    }
    m_spare = QByteArray();
    m_bytes.resize(room);
    m_write = m_bytes.data();
    m_room = room;
    m_used = 0;
}

void ByteBuffer::grow(qsizetype needed)
{
    m_bytes.resize(std::max({needed, 2 * m_room, qsizetype(64)}));
    m_write = m_bytes.data();
    m_room = m_bytes.size();
}
