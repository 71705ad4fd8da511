/*
 * Writes the tape's records into a ByteBuffer: a mark is escape, tag, the raw double and one mode
 * byte; a frame is escape, tag, a native qint32 size and the bytes. `take` hands the buffer over
 * and starts the next.
 */
#include "BusTapeRecorder.h"

#include <algorithm>
#include <cstring>

namespace {

// A hand-over's worth at the line rate fits without growing.
constexpr qsizetype firstRoom = 2048;

} // namespace

BusTapeRecorder::BusTapeRecorder() : m_events(firstRoom) {}

void BusTapeRecorder::mark(double timeMs, bool toTerminal)
{
    // One reservation covers the whole record: escape, tag, the double and the mode byte.
    char* at = m_events.extend(2 + sizeof timeMs + 1);
    at[0] = BusTape::escape;
    at[1] = BusTape::markTag;
    std::memcpy(at + 2, &timeMs, sizeof timeMs);
    at[2 + sizeof timeMs] = toTerminal ? 1 : 0;
}

void BusTapeRecorder::frame(const QByteArray& bytes)
{
    const auto size = qint32(bytes.size());
    char* at = m_events.extend(2 + sizeof size + size);
    at[0] = BusTape::escape;
    at[1] = BusTape::frameTag;
    std::memcpy(at + 2, &size, sizeof size);
    std::memcpy(at + 2 + sizeof size, bytes.constData(), size_t(size));
}

BusTape BusTapeRecorder::take(double endMs)
{
    BusTape tape;
    // Example: 3000 bytes used gives the next tape 6000 bytes of room; a small tape still leaves
    // 2048.
    tape.events = m_events.take(std::max(firstRoom, 2 * m_events.size()));
    tape.endMs = endMs;
    return tape;
}
