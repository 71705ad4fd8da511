#include "ResponseParser.h"

#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/SerialPort.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/UnitHealth.h"

#include <utility>

using namespace ControlChars;

namespace {

constexpr qint16 waitingForSoh = 0;
constexpr qint16 collectingAddress = 1;
constexpr qint16 collectingPayload = 2;

constexpr int escapeLength = 4; // ESC and three characters
const QByteArray alarmReport = QByteArray(1, ESC) + "[1a";
const QByteArray alarmCleared = QByteArray(1, ESC) + "[0a";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isTwoDigits(const QByteArray& text)
{
    return text.size() == 2 && isDigit(text.at(0)) && isDigit(text.at(1));
}

} // namespace

ResponseParser::ResponseParser(AppState& state, UnitTable& units, SerialPort& port, DailyLog& log)
    : m_state(state), m_units(units), m_port(port), m_log(log)
{
    m_reportAt.fill(-1);
}

void ResponseParser::setDisplay(UnitDisplay* display)
{
    m_display = display;
}

void ResponseParser::setReplyAbandoned(std::function<void(int, const char*)> abandoned)
{
    m_replyAbandoned = std::move(abandoned);
}

void ResponseParser::receiveCharacter()
{
    m_state.rxChar = m_port.input();
    if (m_state.rxChar.isEmpty())
        return;
    const char b = m_state.rxChar.at(0);
    if (m_health)
        m_health->byteReceived();
    // A reply begun before the port was lost never goes on with the bytes of
    // the port opened again, even when the loss has not been told yet.
    if (m_state.replyState != waitingForSoh && m_replyOpening != m_port.openings())
        abandonReply("port lost");

    switch (m_state.replyState) {
    case waitingForSoh:
        if (b == SOH)
            startFrame();
        break;
    case collectingAddress:
        // An SOH here is an address character like any other.
        m_state.replyAddressText += b;
        if (m_state.replyAddressText.size() < 3)
            break;
        if (m_state.replyAddressText.at(2) != STX) {
            // Not a frame: dropped, and with it whatever the polled unit said.
            if (m_health)
                m_health->frameDropped();
            abandonReply("no STX after the address");
            break;
        }
        m_state.replyAddressText.truncate(2);
        if (isTwoDigits(m_state.replyAddressText))
            m_state.replyUnit = static_cast<qint16>(m_state.replyAddressText.toInt());
        m_state.payloadBuffer.clear();
        m_state.replyState = collectingPayload;
        break;
    case collectingPayload:
        if (b == ETX) {
            m_state.replyState = waitingForSoh;
            processReply();
        } else if (b == SOH) {
            // The reply lost its end and the next one begins: the cut reply
            // is lost, the new one is framed on its own.
            abandonReply("SOH inside the reply");
            startFrame();
        } else if (b == STX) {
            // The start of another frame whose SOH was lost: whose bytes
            // follow cannot be told, so the cut reply is lost and nothing
            // more is taken until the next SOH.
            abandonReply("STX inside the reply");
        } else if (m_state.payloadBuffer.size() > maxTextBytes) {
            // Payload and trailing byte are full and still no ETX: a reply
            // that lost its end. Dropped; the next SOH starts afresh.
            abandonReply("no ETX within 64 KiB");
        } else {
            m_state.payloadBuffer += b;
        }
        break;
    default:
        break;
    }
}

void ResponseParser::startFrame()
{
    m_replyStarted.start();
    m_replyOpening = m_port.openings();
    m_state.replyAddressText.clear();
    m_state.replyState = collectingAddress;
}

bool ResponseParser::replyFinishing() const
{
    return m_state.replyState != waitingForSoh && m_replyStarted.isValid() &&
           !m_replyStarted.hasExpired(replyFinishMs);
}

void ResponseParser::abandonReply(const char* why)
{
    if (m_state.replyState == waitingForSoh)
        return;
    // A reply names its unit once its address is complete; before that it
    // is the reply of the unit whose slot it came in.
    const bool addressed = m_state.replyState == collectingPayload &&
                           isTwoDigits(m_state.replyAddressText) &&
                           UnitTable::isUnit(m_state.replyUnit);
    const int unit = addressed ? m_state.replyUnit : m_slotUnit;
    m_state.replyState = waitingForSoh;
    m_state.payloadBuffer.clear();
    m_state.replyAddressText.clear();
    replyLost(unit, why);
}

void ResponseParser::portLost()
{
    if (m_port.portOpen() && m_replyOpening == m_port.openings())
        return;
    abandonReply("port lost");
}

void ResponseParser::replyLost(int unit, const char* why)
{
    ++m_abandonedReplies;
    if (UnitTable::isUnit(unit))
        endLineAtGap(unit);
    if (m_replyAbandoned)
        m_replyAbandoned(UnitTable::isUnit(unit) ? unit : -1, why);
}

void ResponseParser::endLineAtGap(int u)
{
    // The lost reply may have held the rest of this line: what came before
    // it is logged now, marked, and the unit's next text starts a new line.
    // With no text before it, the mark goes at the start of the next line.
    // The lost reply may have ended with the CR of a CR LF: an LF that begins
    // the next text is no text.
    m_edges[u].lfMayFollow = true;
    const QByteArray text = std::exchange(m_units[u].rxBuffer, {});
    m_scans[u] = BufferScan{};
    m_reportAt[u] = -1;
    // Whole lines held back behind an escape whose end was lost go out as
    // they came.
    qsizetype start = 0;
    for (qsizetype cr; (cr = text.indexOf(CR, start)) >= 0;) {
        emitLine(u, text.mid(start, cr - start));
        start = cr + 1;
        if (start < text.size() && text.at(start) == LF)
            ++start;
    }
    if (start == text.size())
        m_edges[u].gapBefore = true;
    else
        emitLine(u, text.mid(start) + DailyLog::gapMark);
    if (!text.isEmpty())
        m_log.unfinishedTextChanged();
}

void ResponseParser::processReply()
{
    const int u = m_state.replyUnit;
    if (!isTwoDigits(m_state.replyAddressText) || !UnitTable::isUnit(u)) {
        if (m_health)
            m_health->replyNamingNoUnit();
        // An address damaged on the way: in the polled unit's slot the reply
        // is most likely that unit's, and its text is lost there.
        m_state.payloadBuffer.clear();
        replyLost(m_slotUnit, "its address names no unit");
        return;
    }
    UnitRecord& unit = m_units[u];

    m_log.replyCame(u);
    // The byte before ETX closes the frame; it is never looked at.
    m_state.payloadBuffer.chop(1);
    if (m_health)
        m_health->replyProcessed(u, m_state.payloadBuffer);

    if (m_state.payloadBuffer.startsWith(NAK)) {
        m_state.payloadBuffer.clear();
        if (unit.rxBuffer.isEmpty()) {
            // Nothing to report is no end of an alarm: the lamp stays blue
            // until the unit reports its alarm cleared.
            setLamp(u, unit.alarm == 1 ? UnitDisplay::Lamp::Blue : UnitDisplay::Lamp::Yellow);
            return;
        }
        // Text is still waiting: this reply drains it like an empty text reply.
    }

    if (unit.alarm != 1)
        setLamp(u, UnitDisplay::Lamp::Green);

    // What was learnt of the buffer holds only if nobody changed it since
    // (a roll-over or a maintenance mode may have emptied it).
    if (unit.rxBuffer.size() != m_scans[u].size) {
        m_scans[u] = BufferScan{};
        m_reportAt[u] = -1;
    }
    // A CR that ended one reply and an LF that begins the next are one line end.
    TextEdge& edge = m_edges[u];
    if (edge.lfMayFollow && !m_state.payloadBuffer.isEmpty()) {
        if (m_state.payloadBuffer.at(0) == LF)
            m_state.payloadBuffer.remove(0, 1);
        edge.lfMayFollow = false;
    }
    unit.rxBuffer += m_state.payloadBuffer;
    m_state.payloadBuffer.clear();
    if (unit.rxBuffer.isEmpty())
        return;

    drainLines(u);
    cutOverlongText(u);
    m_scans[u].size = unit.rxBuffer.size();
    m_log.unfinishedTextChanged();
}

void ResponseParser::drainLines(int u)
{
    // Every line that has arrived is logged now: a line left waiting in the
    // buffer is lost by a crash and reaches the unit's window late.
    qsizetype start = 0; // the lines before it are taken out
    for (;;) {
        const Escape escape = escapeStep(u, start);
        if (escape.waiting || !lineStep(u, start, escape))
            break;
    }
    if (start == 0)
        return;
    m_units[u].rxBuffer.remove(0, start);
    dropLeadingText(u, start);
    BufferScan& scan = m_scans[u];
    for (qsizetype* offset : {&scan.noEsc, &scan.noCr, &scan.noLf})
        *offset = qMax<qsizetype>(0, *offset - start);
}

namespace {

// Keeps an offset of "none of that byte before here" true when `length`
// bytes are taken out at `at`.
void shiftForRemoval(qsizetype& offset, qsizetype at, qsizetype length)
{
    if (offset >= at + length)
        offset -= length;
    else if (offset > at)
        offset = at;
}

} // namespace

ResponseParser::Escape ResponseParser::escapeStep(int u, qsizetype start)
{
    // Only the first ESC counts; a second one in the same line stays in its text.
    const QByteArray& text = m_units[u].rxBuffer;
    BufferScan& scan = m_scans[u];
    Escape escape;
    escape.at = text.indexOf(ESC, qMax(start, scan.noEsc));
    scan.noEsc = escape.at < 0 ? text.size() : escape.at;
    if (escape.at < 0)
        return escape;
    if (text.size() - escape.at < escapeLength) {
        escape.waiting = true; // the rest comes with the unit's next reply
        return escape;
    }
    actOnEscape(u, text.mid(escape.at, escapeLength));
    return escape;
}

bool ResponseParser::lineStep(int u, qsizetype& start, const Escape& escape)
{
    const QByteArray& text = m_units[u].rxBuffer;
    const qsizetype cr = findLineEnd(u, CR, start, escape, m_scans[u].noCr);
    if (cr >= 0) {
        // The line is the text before the CR, without the escape handled in it.
        QByteArray line;
        if (escape.at >= 0 && escape.at < cr)
            line = text.mid(start, escape.at - start) + text.mid(escape.end(), cr - escape.end());
        else
            line = text.mid(start, cr - start);
        qsizetype rest = cr + 1;
        if (rest < text.size() && text.at(rest) == LF)
            ++rest;
        // Its LF may come with the unit's next reply.
        m_edges[u].lfMayFollow = cr + 1 == text.size();
        // The report belongs to the line that holds it (the escape is taken
        // out of a later line as soon as it is acted on: its place is kept).
        qsizetype& reportAt = m_reportAt[u];
        const bool heldReport = (escape.at >= start && escape.at < cr && isReport(u, escape)) ||
                                (reportAt >= start && reportAt <= cr);
        if (heldReport)
            reportAt = -1;
        if (escape.at > cr) {
            keepReportPlace(u, escape);
            removeText(u, escape.at, escapeLength);
        }
        start = rest;
        emitLine(u, line);
        if (heldReport && m_health)
            m_health->reportLineLogged(u, line);
        return true;
    }

    // No line end yet; a stray LF is removed without effect, and with it the escape.
    const qsizetype lf = findLineEnd(u, LF, start, escape, m_scans[u].noLf);
    if (lf < 0)
        return false; // the buffer keeps its text, escape included
    keepReportPlace(u, escape);
    if (escape.at > lf) {
        removeText(u, escape.at, escapeLength);
        removeText(u, lf, 1);
    } else {
        removeText(u, lf, 1);
        if (escape.at >= 0)
            removeText(u, escape.at, escapeLength);
    }
    return true;
}

qsizetype ResponseParser::findLineEnd(int u, char end, qsizetype start, const Escape& escape,
                                      qsizetype& noneBefore) const
{
    const QByteArray& text = m_units[u].rxBuffer;
    qsizetype at = text.indexOf(end, qMax(start, noneBefore));
    noneBefore = at < 0 ? text.size() : at;
    if (at >= 0 && escape.at >= 0 && at >= escape.at && at < escape.end())
        at = text.indexOf(end, escape.end()); // the sequence's own bytes are no line end
    return at;
}

void ResponseParser::removeText(int u, qsizetype at, qsizetype length)
{
    m_units[u].rxBuffer.remove(at, length);
    BufferScan& scan = m_scans[u];
    for (qsizetype* offset : {&scan.noEsc, &scan.noCr, &scan.noLf})
        shiftForRemoval(*offset, at, length);
    if (m_reportAt[u] >= 0)
        shiftForRemoval(m_reportAt[u], at, length);
}

bool ResponseParser::isReport(int u, const Escape& escape) const
{
    return escape.at >= 0 && QByteArrayView(m_units[u].rxBuffer).sliced(escape.at).startsWith(alarmReport);
}

void ResponseParser::keepReportPlace(int u, const Escape& escape)
{
    if (isReport(u, escape))
        m_reportAt[u] = escape.at;
}

void ResponseParser::dropLeadingText(int u, qsizetype length)
{
    qsizetype& reportAt = m_reportAt[u];
    reportAt = reportAt >= length ? reportAt - length : -1;
}

void ResponseParser::actOnEscape(int u, const QByteArray& sequence)
{
    if (sequence == alarmReport) {
        setLamp(u, UnitDisplay::Lamp::Blue);
        m_units[u].alarm = 1;
        // A shelved unit's alarm is listed, not sounded.
        if (!m_health || m_health->alarmSounds(u)) {
            m_state.alarmSounding = true;
            m_state.beepCounter = 0;
        }
        if (m_health)
            m_health->alarmReported(u);
    } else if (sequence == alarmCleared) {
        setLamp(u, UnitDisplay::Lamp::Green);
        m_units[u].alarm = 0;
        m_state.alarmSounding = false;
        if (m_health)
            m_health->alarmClearedReported(u);
    }
}

void ResponseParser::emitLine(int u, const QByteArray& text)
{
    // Text was lost with none of it waiting: the line after the loss says so first.
    const QByteArray line =
        std::exchange(m_edges[u].gapBefore, false) ? DailyLog::gapMark + text : text;
    m_log.appendLogLine(addressText(u), line);
    if (m_health)
        m_health->lineLogged(u);
    if (m_units[u].windowOpen == 1 && m_display)
        m_display->appendLine(u, line);
}

void ResponseParser::cutOverlongText(int u)
{
    // A unit that never ends its line must not grow without bound: its text
    // is logged in pieces, each as a line of its own.
    QByteArray& text = m_units[u].rxBuffer;
    BufferScan& scan = m_scans[u];
    while (text.size() > maxTextBytes) {
        emitLine(u, text.left(maxTextBytes));
        text.remove(0, maxTextBytes);
        dropLeadingText(u, maxTextBytes);
        for (qsizetype* offset : {&scan.noEsc, &scan.noCr, &scan.noLf})
            *offset = qMax<qsizetype>(0, *offset - maxTextBytes);
    }
}

void ResponseParser::setLamp(int u, UnitDisplay::Lamp lamp)
{
    if (m_display)
        m_display->setLamp(u, lamp);
}
