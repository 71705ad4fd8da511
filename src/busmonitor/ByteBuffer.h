#pragma once

#include <QtGlobal>

#include <QByteArray>

#include <cstring>

// Fills a QByteArray through a raw pointer into room made beforehand: one
// compare and one store per byte, where QByteArray's own append checks
// sharing and room each time, and nothing is initialised ahead.
class ByteBuffer {
public:
    explicit ByteBuffer(qsizetype room) { start(room); }

    void append(char byte)
    {
        if (Q_UNLIKELY(m_used == m_room))
            grow(m_used + 1);
        m_write[m_used++] = byte;
    }
    void append(const void* bytes, qsizetype count)
    {
        if (Q_UNLIKELY(m_used + count > m_room))
            grow(m_used + count);
        std::memcpy(m_write + m_used, bytes, size_t(count));
        m_used += count;
    }
    // Room for `count` bytes more, to be written at the pointer returned.
    char* extend(qsizetype count)
    {
        if (Q_UNLIKELY(m_used + count > m_room))
            grow(m_used + count);
        char* at = m_write + m_used;
        m_used += count;
        return at;
    }
    qsizetype size() const { return m_used; }
    bool isEmpty() const { return m_used == 0; }

    // What was appended; starts afresh with `room` made. The array is only
    // read from then on, wherever it goes: its memory is taken again for a
    // later one once every copy of it is gone.
    QByteArray take(qsizetype room);

private:
    void start(qsizetype room);
    void grow(qsizetype needed);

    QByteArray m_bytes;
    QByteArray m_spare; // the array taken last, while someone still reads it
    char* m_write = nullptr;
    qsizetype m_used = 0;
    qsizetype m_room = 0;
};
