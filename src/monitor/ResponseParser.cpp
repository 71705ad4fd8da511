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
        // No time-out: a reply that lost its ETX swallows the next one as payload.
        if (b == ETX) {
            m_state.replyState = waitingForSoh;
            processReply();
        } else {
            m_state.payloadBuffer += b;
        }
        break;
    default:
        break;
    }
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
            setLamp(u, UnitDisplay::Lamp::Yellow);
            return;
        }
        // Text is still waiting: this reply drains it like an empty text reply.
    }

    if (unit.alarm != 1)
        setLamp(u, UnitDisplay::Lamp::Green);

    unit.rxBuffer += m_state.payloadBuffer;
    m_state.payloadBuffer.clear();
    if (unit.rxBuffer.isEmpty())
        return;

    // Each reply takes at most one escape sequence and one line out of the buffer.
    QByteArray text = unit.rxBuffer;
    if (!escapeStep(u, text))
        return;
    lineStep(u, text);
}

bool ResponseParser::escapeStep(int u, QByteArray& text)
{
    // Only the first ESC counts; a second one stays in the line's text.
    const qsizetype at = text.indexOf(ESC);
    if (at < 0)
        return true;
    const QByteArray sequence = text.mid(at, escapeLength);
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
    } else if (sequence.size() < escapeLength) {
        return false; // the rest of the sequence comes with the unit's next reply
    }
    text.remove(at, escapeLength);
    return true;
}

void ResponseParser::lineStep(int u, QByteArray& text)
{
    UnitRecord& unit = m_units[u];
    const qsizetype cr = text.indexOf(CR);
    if (cr >= 0) {
        const QByteArray line = text.left(cr);
        qsizetype restStart = cr + 1;
        if (restStart < text.size() && text.at(restStart) == LF)
            ++restStart;
        m_log.appendLogLine(m_state.replyAddressText, line);
        if (m_health)
            m_health->lineLogged(u);
        if (unit.windowOpen == 1 && m_display)
            m_display->appendLine(u, line);
        unit.rxBuffer = text.mid(restStart);
        return;
    }
    const qsizetype lf = text.indexOf(LF);
    if (lf >= 0) {
        text.remove(lf, 1);
        unit.rxBuffer = text;
    }
    // Neither: the buffer keeps its text, escape included, until a line end arrives.
}

void ResponseParser::setLamp(int u, UnitDisplay::Lamp lamp)
{
    if (m_display)
        m_display->setLamp(u, lamp);
}
