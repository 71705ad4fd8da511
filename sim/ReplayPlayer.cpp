/*
 * Feeds recorded replies back through the paced writer in one of two modes. In timed mode the
 * clock starts at the master's first frame and later frames are only commented on. playDue then
 * sends every reply whose time has come and arms a single-shot timer for the next one. In order
 * mode answers only addressed enquiries, each with the next reply recorded for that address.
 */
#include "ReplayPlayer.h"

#include "BusBytes.h"
#include "busmonitor/ByteText.h"
#include "PacedWriter.h"
#include "ReceivedFrame.h"
#include "TraceLog.h"

#include <cmath>

ReplayPlayer::ReplayPlayer(ReplayTrace& trace, bool timed, PacedWriter& writer,
                           TraceLog& trace_log, QObject* parent)
    : QObject(parent), m_trace(trace), m_timed(timed), m_writer(writer), m_log(trace_log) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplayPlayer::playDue);
}

QByteArray ReplayPlayer::frameReceived(const ReceivedFrame& frame) {
    if (m_timed) {
        // Only the first frame starts the clock and the playback.
        if (!m_clock.isValid()) {
            m_clock.start();
            playDue();
        }
        return " (replay: timed)";
    }
    if (frame.payload != QByteArray(1, BusBytes::ENQ) || frame.address.isEmpty())
        return " (replay: not answered)";
    QByteArray bytes;
    if (!m_trace.takeNext(frame.address, &bytes))
        return " (replay: nothing left)";
    send(frame.address, bytes);
    return QByteArray();
}

void ReplayPlayer::playDue() {
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    for (;;) {
        // One reply is read ahead and kept while it is not yet due, so it is neither read twice
        // nor skipped.
        if (!m_hasNextTimed)
            m_hasNextTimed = m_trace.takeNextInTime(&m_nextTimed);
        if (!m_hasNextTimed || m_nextTimed.ms > now)
            break;
        send(m_nextTimed.address, m_nextTimed.bytes);
        m_hasNextTimed = false;
    }
    // Rounding up keeps the timer from firing before the reply is due: a reply due at 1500.2 ms at
    // 1000 ms arms 501 ms.
    if (m_hasNextTimed)
        m_timer.start(int(std::ceil(m_nextTimed.ms - now)));
    else
        m_log.comment("replay: every recorded reply has been played");
}

void ReplayPlayer::send(const QByteArray& address, const QByteArray& bytes) {
    m_writer.send(bytes, "TX '" + address + "' wire " + ByteText::readable(bytes) + "  replayed");
}
