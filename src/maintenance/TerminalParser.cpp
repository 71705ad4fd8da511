#include "TerminalParser.h"

#include "link/ThreadCheck.h"

#include "TerminalScreen.h"
#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/SerialPort.h"

#include <limits>

namespace {

// Plain decimal digits that fit the 16-bit field set it; anything else
// (empty, letters, a second ";", too large) leaves the field as it was.
void readCoordinate(const QByteArray& text, qint16* field)
{
    int value = 0;
    if (parseDecimal(text, &value) && value <= std::numeric_limits<qint16>::max())
        *field = static_cast<qint16>(value);
}

} // namespace

TerminalParser::TerminalParser(AppState& state, SerialPort& port, QObject* parent)
    : QObject(parent), m_state(state), m_port(port), m_clockReplyBytes(clockReplyLength, '\0')
{
}

void TerminalParser::setScreen(std::function<TerminalScreen*()> screen)
{
    m_screen = std::move(screen);
}

TerminalScreen* TerminalParser::screen() const
{
    return m_screen ? m_screen() : nullptr;
}

void TerminalParser::receiveTerminalChar()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_state.rxChar = m_port.input();
    if (m_state.rxChar.isEmpty())
        return; // an event with nothing waiting carries no character
    const char character = m_state.rxChar.at(0);

    switch (m_state.terminalState) {
    case Idle:
        if (character == ControlChars::ESC)
            m_state.terminalState = EscapeSeen;
        break;
    case EscapeSeen:
        if (character == '[') {
            m_state.payloadBuffer.clear();
            m_state.terminalState = Parameters;
        } else {
            m_state.terminalState = Idle;
        }
        break;
    case Parameters:
        // An ESC here does not restart the sequence: it is collected like any other byte.
        m_state.payloadBuffer += character;
        testParameters(character);
        break;
    case Printing:
        if (character == ControlChars::ESC) {
            m_state.payloadBuffer.clear();
            m_state.terminalState = EscapeSeen;
        } else {
            print(character);
        }
        break;
    case ClockReply:
        if (character == ControlChars::ESC) {
            // The cut-off reply is dropped; the next one starts at its first byte.
            m_clockReplyIndex = 0;
            m_state.terminalState = EscapeSeen;
        } else {
            storeClockByte(character);
        }
        break;
    default:
        m_state.terminalState = Idle;
        break;
    }
}

void TerminalParser::testParameters(char character)
{
    if (m_state.payloadBuffer.size() == 2) {
        runTwoCharacterCommand(); // whatever the second character was, "H" included
        return;
    }
    if (character == 'H') {
        if (m_state.payloadBuffer.contains(';'))
            runCursorCommand();
        else
            m_state.terminalState = Idle;
        return;
    }
    if (m_state.payloadBuffer.size() > 6)
        m_state.terminalState = Idle;
}

void TerminalParser::runTwoCharacterCommand()
{
    const QByteArray& command = m_state.payloadBuffer;
    if (command == "2J") {
        if (TerminalScreen* target = screen()) {
            target->clearScreenText();
            target->clearScreenBackground();
        }
        m_state.payloadBuffer.clear();
        m_state.terminalState = Idle;
    } else if (command == "5m" || command == "4m") {
        m_highlight = true;
        m_state.payloadBuffer.clear();
        m_state.terminalState = Idle;
    } else if (command == "0m") {
        m_highlight = false;
        m_state.payloadBuffer.clear();
        m_state.terminalState = Idle;
    } else if (command == "TD") {
        // A reply cut off earlier (by ESC or by leaving the mode) must not
        // shift this one: it always starts at its first byte.
        m_clockReplyIndex = 0;
        m_state.terminalState = ClockReply;
    }
    // Any other pair is the start of a longer sequence: collection goes on.
}

void TerminalParser::runCursorCommand()
{
    const QByteArray& text = m_state.payloadBuffer;
    const qsizetype separator = text.indexOf(';');
    readCoordinate(text.left(separator), &m_state.cursorRow);
    // The column text runs up to, not including, the final "H".
    readCoordinate(text.mid(separator + 1, text.size() - separator - 2), &m_state.cursorColumn);
    m_state.payloadBuffer.clear();
    m_state.terminalState = Printing;
}

void TerminalParser::print(char character)
{
    if (character == '@') {
        if (m_highlight) {
            character = '+';
            m_highlight = false;
        } else {
            character = '>';
        }
    }
    if (m_state.cursorRow >= 1 && m_state.cursorRow <= TerminalScreen::Rows) {
        if (TerminalScreen* target = screen())
            target->putCell(m_state.cursorRow, m_state.cursorColumn, character, m_highlight);
        // The column moves on even off the right edge, where nothing is drawn.
        if (m_state.cursorColumn < std::numeric_limits<qint16>::max())
            ++m_state.cursorColumn;
    }
    if (character == '>')
        m_state.terminalState = Idle;
}

void TerminalParser::storeClockByte(char character)
{
    m_clockReplyBytes[m_clockReplyIndex] = character;
    ++m_clockReplyIndex;
    if (m_clockReplyIndex < clockReplyLength)
        return;
    m_clockReplyIndex = 0;
    m_state.terminalState = Idle;
    emit clockReplyReceived(m_clockReplyBytes);
}
