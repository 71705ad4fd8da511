#include "ResponseParser.h"

#include "link/AppState.h"
#include "link/ControlChars.h"
#include "link/SerialPort.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/UnitHealth.h"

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

    switch (m_state.replyState) {
    case waitingForSoh:
        if (b == SOH) {
            m_replyStarted.start();
            m_state.replyAddressText.clear();
            m_state.replyState = collectingAddress;
        }
        break;
    case collectingAddress:
        // An SOH here is an address character like any other.
        m_state.replyAddressText += b;
        if (m_state.replyAddressText.size() < 3)
            break;
        if (m_state.replyAddressText.at(2) != STX) {
            m_state.replyState = waitingForSoh; // not a frame: dropped
            if (m_health)
                m_health->frameDropped();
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

bool ResponseParser::replyFinishing()
{
    if (m_state.replyState == waitingForSoh)
        return false;
    if (m_replyStarted.isValid() && !m_replyStarted.hasExpired(replyFinishMs))
        return true;
    abandonReply("cut by a maintenance mode");
    return false;
}

void ResponseParser::abandonReply(const char* why)
{
    if (m_state.replyState == waitingForSoh)
        return;
    const bool collecting = m_state.replyState == collectingPayload;
    m_state.replyState = waitingForSoh;
    m_state.payloadBuffer.clear();
    if (!collecting)
        return;
    ++m_abandonedReplies;
    const int unit = isTwoDigits(m_state.replyAddressText) ? m_state.replyUnit : -1;
    m_state.replyAddressText.clear();
    if (m_replyAbandoned)
        m_replyAbandoned(UnitTable::isUnit(unit) ? unit : -1, why);
}

void ResponseParser::processReply()
{
    const int u = m_state.replyUnit;
    if (!isTwoDigits(m_state.replyAddressText) || !UnitTable::isUnit(u)) {
        if (m_health)
            m_health->replyNamingNoUnit();
        return;
    }
    UnitRecord& unit = m_units[u];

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
    if (unit.rxBuffer.size() != m_scans[u].size)
        m_scans[u] = BufferScan{};
    unit.rxBuffer += m_state.payloadBuffer;
    m_state.payloadBuffer.clear();
    if (unit.rxBuffer.isEmpty())
        return;

    drainLines(u);
    cutOverlongText(u);
    m_scans[u].size = unit.rxBuffer.size();
}

void ResponseParser::drainLines(int u)
{
    // Every line that has arrived is logged now: a line left waiting in the
    // buffer is lost by a crash and reaches the unit's window late.
    qsizetype start = 0; // the lines before it are taken out
    while (escapeAndLineStep(u, start)) {
    }
    if (start == 0)
        return;
    m_units[u].rxBuffer.remove(0, start);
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

bool ResponseParser::escapeAndLineStep(int u, qsizetype& start)
{
    QByteArray& text = m_units[u].rxBuffer;
    BufferScan& scan = m_scans[u];
    const qsizetype size = text.size();

    // Only the first ESC counts; a second one in the same line stays in its text.
    const qsizetype esc = text.indexOf(ESC, qMax(start, scan.noEsc));
    scan.noEsc = esc < 0 ? size : esc;
    if (esc >= 0 && size - esc < escapeLength)
        return false; // the rest of the sequence comes with the unit's next reply
    const qsizetype escEnd = esc < 0 ? -1 : esc + escapeLength;
    const auto outsideEscape = [&](char c, qsizetype& noneBefore) {
        qsizetype at = text.indexOf(c, qMax(start, noneBefore));
        noneBefore = at < 0 ? size : at;
        if (at >= 0 && esc >= 0 && at >= esc && at < escEnd)
            at = text.indexOf(c, escEnd); // the sequence's own bytes are no line end
        return at;
    };
    const auto removeAt = [&](qsizetype at, qsizetype length) {
        text.remove(at, length);
        for (qsizetype* offset : {&scan.noEsc, &scan.noCr, &scan.noLf})
            shiftForRemoval(*offset, at, length);
    };

    if (esc >= 0)
        actOnEscape(u, text.mid(esc, escapeLength));

    const qsizetype cr = outsideEscape(CR, scan.noCr);
    if (cr >= 0) {
        QByteArray line;
        if (esc >= 0 && esc < cr)
            line = text.mid(start, esc - start) + text.mid(escEnd, cr - escEnd);
        else
            line = text.mid(start, cr - start);
        qsizetype rest = cr + 1;
        if (rest < size && text.at(rest) == LF)
            ++rest;
        if (esc > cr)
            removeAt(esc, escapeLength);
        start = rest;
        emitLine(u, line);
        return true;
    }

    // No line end yet; a stray LF is removed without effect, and with it the escape.
    const qsizetype lf = outsideEscape(LF, scan.noLf);
    if (lf < 0)
        return false; // the buffer keeps its text, escape included
    if (esc > lf) {
        removeAt(esc, escapeLength);
        removeAt(lf, 1);
    } else {
        removeAt(lf, 1);
        if (esc >= 0)
            removeAt(esc, escapeLength);
    }
    return true;
}

void ResponseParser::actOnEscape(int u, const QByteArray& sequence)
{
    if (sequence == alarmReport) {
        setLamp(u, UnitDisplay::Lamp::Blue);
        m_units[u].alarm = 1;
        m_state.alarmSounding = true;
        m_state.beepCounter = 0;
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

void ResponseParser::emitLine(int u, const QByteArray& line)
{
    m_log.appendLogLine(m_state.replyAddressText, line);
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
        for (qsizetype* offset : {&scan.noEsc, &scan.noCr, &scan.noLf})
            *offset = qMax<qsizetype>(0, *offset - maxTextBytes);
    }
}

void ResponseParser::setLamp(int u, UnitDisplay::Lamp lamp)
{
    if (m_display)
        m_display->setLamp(u, lamp);
}
