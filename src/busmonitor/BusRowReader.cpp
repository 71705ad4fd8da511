/*
 * Classifies bus traffic into monitor rows. Sent frames come whole to frameSent, which splits them
 * at each SOH and types them by payload. Received bytes come one at a time to byteReceived, a
 * state machine that closes a piece into a row at ETX, at a new SOH, at a change of mode, or in
 * closeQuiet after a silence. The last two addresses sent are kept, so each reply is checked
 * against the unit polled and the one polled before it.
 */
#include "BusRowReader.h"

#include "link/ControlChars.h"

using namespace ControlChars;

namespace {

const QByteArray setTime = "<SETTIME";
const QByteArray readTime = "<READTIME";
const QByteArray keyCommands[] = {"]PROGRAMM", "/U", "/D", "/S", "/R", "/B", "/X"};
// Made once: the reader runs for every frame on the bus.
const QByteArray enquiry(1, ENQ);
const QByteArray alarmReport = QByteArray(1, ESC) + "[1a";
const QByteArray alarmClear = QByteArray(1, ESC) + "[0a";
const QByteArray clockReply = QByteArray(1, ESC) + "[TD";

bool isKey(const QByteArray& payload)
{
    for (const QByteArray& key : keyCommands)
        if (payload == key)
            return true;
    return false;
}

BusRow::Kind replyKind(QByteArrayView content)
{
    if (content.isEmpty())
        return BusRow::Kind::Empty;
    // The alarm report is tested before the clear, so a payload holding both counts as a report.
    if (content.at(0) == NAK)
        return BusRow::Kind::Nak;
    if (content.contains(alarmReport))
        return BusRow::Kind::AlarmReport;
    if (content.contains(alarmClear))
        return BusRow::Kind::AlarmClear;
    return BusRow::Kind::Text;
}

} // namespace

void BusRowReader::reset()
{
    m_state = State::Idle;
    m_raw.clear();
    m_talkingTo.clear();
    m_talkedTo.clear();
}

BusRows BusRowReader::frameSent(const QByteArray& bytes, double timeMs)
{
    BusRows rows;
    // Bytes that came in before this frame went out are listed before it.
    if (m_state == State::Noise || m_state == State::Terminal)
        close(rows);
    // A frame replaced half-way left its start on the wire: each SOH begins a frame.
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype next = bytes.indexOf(SOH, from + 1);
        if (next < 0)
            next = bytes.size();
        // A piece followed by another SOH is cut: it gets NoEtx even if it ends in ETX.
        const bool cut = next < bytes.size();
        rows.append(sentRow(bytes.mid(from, next - from), timeMs, cut));
        from = next;
    }
    return rows;
}

BusRow BusRowReader::sentRow(const QByteArray& piece, double timeMs, bool cut)
{
    BusRow row;
    row.timeMs = timeMs;
    row.direction = BusRow::Direction::Sent;
    row.bytes = piece;
    if (piece.isEmpty() || piece.at(0) != SOH) {
        row.kind = BusRow::Kind::Noise;
        return row;
    }
    const qsizetype stx = piece.indexOf(STX);
    // For SOH "05" STX "/U" ETX: STX is at 3 and the size is 7, so the address is "05" and the
    // payload is mid(4, 2) = "/U", of kind Key.
    const bool ended = piece.endsWith(ETX) && !cut;
    if (stx < 0) {
        row.faults |= BusRow::NoStx;
        row.address = piece.mid(1, ended ? piece.size() - 2 : -1);
    } else {
        row.address = piece.mid(1, stx - 1);
        row.payload = piece.mid(stx + 1, piece.size() - stx - 1 - (ended ? 1 : 0));
    }
    if (!ended)
        row.faults |= BusRow::NoEtx;
    const QByteArray& p = row.payload;
    if (p == enquiry)
        row.kind = BusRow::Kind::Enquiry;
    else if (isKey(p))
        row.kind = BusRow::Kind::Key;
    else if (p == readTime)
        row.kind = BusRow::Kind::ClockRead;
    else if (p.startsWith(setTime))
        row.kind = BusRow::Kind::ClockSet;
    // Only the first enquiry after start or a maintenance mode goes out unaddressed.
    const bool unaddressedEnquiry = row.address.isEmpty() && row.kind == BusRow::Kind::Enquiry;
    if (!unaddressedEnquiry && row.unit() < 0)
        row.faults |= BusRow::NotAUnit;
    // The previous address moves to m_talkedTo, so a late reply from the earlier unit can be
    // recognised.
    m_talkedTo = m_talkingTo;
    m_talkingTo = row.address;
    return row;
}

BusRows BusRowReader::byteReceived(char byte, bool toTerminal, double timeMs)
{
    BusRows rows;
    if (toTerminal) {
        // Terminal bytes join the run while gaps stay under runQuietMs; a longer gap starts a new
        // row.
        if (m_state == State::Terminal && timeMs - m_lastMs < runQuietMs) {
            m_raw += byte;
            m_lastMs = timeMs;
            return rows;
        }
        // A frame in progress (Address, Payload or NoStxRun) is cut by terminal output and gets
        // NoEtx.
        if (m_state != State::Idle)
            close(rows, m_state == State::Terminal || m_state == State::Noise ? 0 : BusRow::NoEtx);
        start(State::Terminal, byte, timeMs);
        return rows;
    }
    switch (m_state) {
    case State::Terminal:
        close(rows);
        [[fallthrough]];
    case State::Idle:
        start(byte == SOH ? State::Address : State::Noise, byte, timeMs);
        return rows;
    case State::Noise:
        if (byte == SOH) {
            close(rows);
            start(State::Address, byte, timeMs);
            return rows;
        }
        break;
    case State::Address:
        // As in the reply parser, an SOH here is just an address character.
        if (m_raw.size() == 3)
            m_state = byte == STX ? State::Payload : State::NoStxRun;
        break;
    case State::Payload:
    case State::NoStxRun:
        if (byte == SOH) {
            // A Payload cut by SOH gets NoEtx; a NoStxRun is flagged NoStx by receivedRow instead.
            close(rows, m_state == State::Payload ? BusRow::NoEtx : 0);
            start(State::Address, byte, timeMs);
            return rows;
        }
        if (byte == ETX) {
            // The ETX is kept in the row's bytes before closing.
            m_raw += byte;
            close(rows);
            return rows;
        }
        break;
    }
    m_raw += byte;
    m_lastMs = timeMs;
    return rows;
}

BusRows BusRowReader::closeQuiet(double nowMs)
{
    BusRows rows;
    const double quiet = nowMs - m_lastMs;
    switch (m_state) {
    case State::Idle:
        break;
    case State::Noise:
    case State::Terminal:
        if (quiet >= runQuietMs)
            close(rows);
        break;
    case State::Address:
    case State::Payload:
        // Unfinished frames wait frameQuietMs; noise and terminal runs wait runQuietMs.
        if (quiet >= frameQuietMs)
            close(rows, BusRow::NoEtx);
        break;
    case State::NoStxRun:
        if (quiet >= frameQuietMs)
            close(rows);
        break;
    }
    return rows;
}

void BusRowReader::start(State state, char byte, double timeMs)
{
    m_state = state;
    m_raw.clear();
    m_raw.reserve(32); // a reply's frame fits, so it grows without copying
    m_raw += byte;
    m_startMs = timeMs;
    m_lastMs = timeMs;
    // Taken at the piece's start, so a frame sent while a reply arrives does not change what the
    // reply answers.
    m_pieceTalkingTo = m_talkingTo;
    m_pieceTalkedTo = m_talkedTo;
}

void BusRowReader::close(BusRows& rows, int extraFaults)
{
    rows.append(receivedRow(extraFaults));
    m_state = State::Idle;
    m_raw.clear();
}

BusRow BusRowReader::receivedRow(int extraFaults) const
{
    BusRow row;
    row.timeMs = m_startMs;
    row.direction = BusRow::Direction::Received;
    row.bytes = m_raw;
    row.polled = m_pieceTalkingTo;
    row.faults = extraFaults;
    if (m_state == State::Noise) {
        row.kind = BusRow::Kind::Noise;
        return row;
    }
    if (m_state == State::Terminal) {
        const bool clock = m_raw.contains(clockReply);
        row.kind = clock ? BusRow::Kind::ClockReply : BusRow::Kind::TerminalOutput;
        return row;
    }
    row.address = m_raw.mid(1, 2);
    // ETX counts only after SOH and the address, so SOH "0" ETX is not ended.
    const bool ended = m_raw.size() > 3 && m_raw.endsWith(ETX);
    row.payload = m_raw.mid(4, m_raw.size() - 4 - (ended ? 1 : 0));
    if (m_state == State::Address) {
        row.kind = BusRow::Kind::Unknown;
    } else {
        // The byte before ETX is the unit's trailing byte, not text.
        const QByteArrayView payload(row.payload);
        // For payload "Ax" ended by ETX, the trailing "x" is dropped and "A" gives Text.
        row.kind = replyKind(ended && !payload.isEmpty() ? payload.chopped(1) : payload);
    }
    if (m_state == State::NoStxRun || (m_raw.size() >= 4 && m_raw.at(3) != STX))
        row.faults |= BusRow::NoStx;
    if (row.unit() < 0) {
        row.faults |= BusRow::NotAUnit;
    } else if (row.address != m_pieceTalkingTo) {
        // Polling "06" after "05", a reply naming "05" is Late, and its polled becomes "05". A
        // reply naming any other unit is OtherUnit.
        if (!m_pieceTalkedTo.isEmpty() && row.address == m_pieceTalkedTo) {
            row.faults |= BusRow::Late;
            row.polled = m_pieceTalkedTo;
        } else {
            row.faults |= BusRow::OtherUnit;
        }
    }
    return row;
}
