#pragma once

#include "ReplayTrace.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class PacedWriter;
class TraceLog;
struct ReceivedFrame;

// Plays the units' side of a recorded trace back to the master. In order: each
// enquiry to a unit is answered with the next reply recorded for it, and a
// unit whose replies are used up stays silent. Timed: the replies go out at
// their recorded times, counted from the master's first frame.
class ReplayPlayer : public QObject {
    Q_OBJECT
public:
    // The trace is read as it is played.
    ReplayPlayer(ReplayTrace& trace, bool timed, PacedWriter& writer, TraceLog& trace_log,
                 QObject* parent = nullptr);

    // Returns the trace comment for the frame: what was played, or why nothing.
    QByteArray frameReceived(const ReceivedFrame& frame);

private:
    void playDue();
    void send(const QByteArray& address, const QByteArray& bytes);

    ReplayTrace& m_trace;
    bool m_timed;
    PacedWriter& m_writer;
    TraceLog& m_log;
    QElapsedTimer m_clock; // from the master's first frame
    QTimer m_timer;
    ReplayTrace::Reply m_nextTimed; // read ahead
    bool m_hasNextTimed = false;
};
