/*
 * Keeps the newest rows in a fixed circular array, overwriting the oldest and counting each
 * overwrite.
 */
#include "BusRing.h"

#include <algorithm>

BusRing::BusRing(int capacity) : m_slots(std::max(capacity, 1)) {}

void BusRing::append(const BusRow& row)
{
    append(BusRow(row));
}

void BusRing::append(BusRow&& row)
{
    if (m_size == capacity())
        ++m_dropped;
    else
        ++m_size;
    m_slots[m_next] = std::move(row);
    m_next = (m_next + 1) % capacity();
}

void BusRing::clear()
{
    m_slots.fill(BusRow());
    m_next = 0;
    m_size = 0;
    m_dropped = 0;
}

BusRows BusRing::rows() const
{
    BusRows out;
    out.reserve(m_size);
    // With capacity 4 after six appends, m_next is 2 and size 4, so the oldest is at slot (2 - 4 +
    // 4) % 4 = 2.
    const int first = (m_next - m_size + capacity()) % capacity();
    for (int i = 0; i < m_size; ++i)
        out.append(m_slots.at((first + i) % capacity()));
    return out;
}
