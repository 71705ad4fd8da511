#pragma once

#include "monitor/UnitDisplay.h"

#include <QByteArray>

struct AppState;
class DailyLog;
class SerialPort;
class UnitHealth;
class UnitTable;

// Takes the units' poll replies apart as their bytes arrive: frames each
// reply, collects each unit's text in its `rxBuffer`, acts on the alarm
// escapes, cuts out completed lines for the log and the unit's window, and
// names the colour of the unit's lamp.
class ResponseParser {
public:
    ResponseParser(AppState& state, UnitTable& units, SerialPort& port, DailyLog& log);

    // The windows that show lamps and lines; without them nothing is shown.
    void setDisplay(UnitDisplay* display);
    // The reply accounting, told of every byte, frame, line and alarm.
    void setHealth(UnitHealth* health) { m_health = health; }

    // One receive event: reads one byte from the port and moves the frame on.
    void receiveCharacter();
    // A complete reply of unit `replyUnit`, run when its ETX arrives.
    void processReply();

private:
    void setLamp(int unit, UnitDisplay::Lamp lamp);
    // False when an escape sequence is still incomplete and the reply stops.
    bool escapeStep(int unit, QByteArray& text);
    void lineStep(int unit, QByteArray& text);

    AppState& m_state;
    UnitTable& m_units;
    SerialPort& m_port;
    DailyLog& m_log;
    UnitDisplay* m_display = nullptr;
    UnitHealth* m_health = nullptr;
};
