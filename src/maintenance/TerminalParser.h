#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

struct AppState;
class SerialPort;
class TerminalScreen;

// Reads the unit's byte stream while a maintenance mode holds the bus: a few
// escape sequences (clear, highlight, cursor position) followed by characters
// to print, and the six-byte answer to a clock read.
class TerminalParser : public QObject {
    Q_OBJECT
public:
    // Values of `terminalState`.
    enum State : qint16 { Idle = 0, EscapeSeen = 1, Parameters = 2, Printing = 3, ClockReply = 4 };
    static constexpr int clockReplyLength = 6;

    TerminalParser(AppState& state, SerialPort& port, QObject* parent = nullptr);

    // Where the characters are drawn. The provider may create the screen on
    // first use; when it gives none, drawing is skipped.
    void setScreen(std::function<TerminalScreen*()> screen);

    // One receive event: reads one byte from the port and handles it.
    void receiveTerminalChar();

    bool highlight() const { return m_highlight; }
    int clockReplyIndex() const { return m_clockReplyIndex; }

signals:
    // A complete clock reply: day, month, year, hour, minute, second, one BCD byte each.
    void clockReplyReceived(const QByteArray& bytes);

private:
    void testParameters(char character);
    void runTwoCharacterCommand();
    void runCursorCommand();
    void print(char character);
    void storeClockByte(char character);
    TerminalScreen* screen() const;

    AppState& m_state;
    SerialPort& m_port;
    std::function<TerminalScreen*()> m_screen;
    bool m_highlight = false;
    QByteArray m_clockReplyBytes;
    int m_clockReplyIndex = 0;
};
