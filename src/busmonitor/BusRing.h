#pragma once

#include "BusRow.h"

// The last `capacity` rows in order; older rows are dropped and counted.
class BusRing {
public:
    explicit BusRing(int capacity);

    void append(const BusRow& row);
    void append(BusRow&& row);
    void clear();

    BusRows rows() const; // oldest first
    int size() const { return m_size; }
    int capacity() const { return int(m_slots.size()); }
    qint64 dropped() const { return m_dropped; }

private:
    QVector<BusRow> m_slots;
    int m_next = 0; // where the next row goes
    int m_size = 0;
    qint64 m_dropped = 0;
};
