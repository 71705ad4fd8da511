#pragma once

#include <QByteArray>

struct AppState;
class UnitTable;

// The shared-field side of starting the console and of entering and leaving
// a maintenance mode. The window sides live with the windows.

// The values the main window's load step gives the shared state, and then
// every unit record (with the log folders made between the two).
void applyMainLoadStateValues(AppState& state);
void clearUnitRecords(UnitTable& units);
// Both, for a set-up that makes no log folders.
void applyMainLoadValues(AppState& state, UnitTable& units);

void enterMaintenance(AppState& state);

// Field resets when the remote keyboard ends. Every unit's `rxBuffer` is
// left alone, the mode's unit's too.
void leaveRemoteKeyboardFields(AppState& state, UnitTable& units);

// Field resets when the clock set-up ends; unlike the remote keyboard this
// also silences the alarm beep.
void leaveClockSetupFields(AppState& state, UnitTable& units);
