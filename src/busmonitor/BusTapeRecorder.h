#pragma once

#include <QtGlobal>

#include "BusTape.h"
#include "ByteBuffer.h"

// Writes a tape as the tap sees the bus, at the cost of a compare and a store
// per byte.
class BusTapeRecorder {
public:
    BusTapeRecorder();

    void byte(char byte)
    {
        if (Q_UNLIKELY(byte == BusTape::escape))
            m_events.append(BusTape::escape);
        m_events.append(byte);
    }
    // The bytes from here on came at `timeMs`, in normal operation or a maintenance mode.
    void mark(double timeMs, bool toTerminal);
    void frame(const QByteArray& bytes);
    bool isEmpty() const { return m_events.isEmpty(); }

    // The tape so far, handed over at `endMs`. The next one starts with room
    // for twice as much: growing while recording would copy.
    BusTape take(double endMs);

private:
    ByteBuffer m_events;
};
