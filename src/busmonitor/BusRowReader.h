#pragma once

#include "BusRow.h"

// Cuts the bus into rows the way the reply parser frames replies (SOH, two
// address characters, STX, payload, ETX), and keeps what does not fit as rows
// of its own: noise between frames, a frame without STX, a frame cut by the
// next SOH. Sent frames are classified by their payload. Each call returns the
// rows completed by it, in the order they completed.
class BusRowReader {
public:
    BusRows frameSent(const QByteArray& bytes, double timeMs);
    BusRows byteReceived(char byte, bool toTerminal, double timeMs);
    // Closes what has been quiet long enough: a run of noise or screen output
    // after `runQuietMs`, a frame that never got its end after `frameQuietMs`.
    BusRows closeQuiet(double nowMs);
    bool hasOpenPiece() const { return m_state != State::Idle; }
    void reset();

    // Screen output and noise come in bursts; a pause this long ends one.
    static constexpr double runQuietMs = 50;
    // The reply parser waits for ETX for ever; the monitor shows the frame
    // after a second of silence rather than hide it.
    static constexpr double frameQuietMs = 1000;

private:
    enum class State { Idle, Noise, Address, Payload, NoStxRun, Terminal };

    void start(State state, char byte, double timeMs);
    void close(BusRows& rows, int extraFaults = BusRow::NoFault);
    BusRow sentRow(const QByteArray& piece, double timeMs, bool cut);
    BusRow receivedRow(int extraFaults) const;

    State m_state = State::Idle;
    QByteArray m_raw;
    double m_startMs = 0;
    double m_lastMs = 0;
    QByteArray m_talkingTo;   // address of the last frame sent
    QByteArray m_talkedTo;    // address of the frame before it
    // Both as they were when the piece being read began.
    QByteArray m_pieceTalkingTo;
    QByteArray m_pieceTalkedTo;
};
