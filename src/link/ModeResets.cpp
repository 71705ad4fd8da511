/*
 * Resets shared fields of AppState and of each unit record at start-up, and when a maintenance
 * mode begins or ends. Both leave functions share one helper that returns the parsers and the poll
 * cycle to their start values. The clock set-up version also stops the alarm beep.
 */
#include "ModeResets.h"

#include "AppState.h"
#include "BusFrame.h"
#include "UnitTable.h"

namespace {

// Both parsers go back to state 0 and the shared payloadBuffer is emptied, so neither parser
// resumes halfway through a message from before the mode.
void resetParsersAndPollCycle(AppState& state)
{
    state.exitAfterSend = false;
    state.terminalState = 0;
    state.replyState = 0;
    state.cursorColumn = 0;
    state.cursorRow = 0;
    state.payloadBuffer.clear();
    state.replyAddressText.clear();
    state.pollAddressText.clear();
    state.pollCounter = 0;
}

} // namespace

void applyMainLoadValues(AppState& state, UnitTable& units)
{
    applyMainLoadStateValues(state);
    clearUnitRecords(units);
}

void applyMainLoadStateValues(AppState& state)
{
    // The load step sets range64 to true, unlike its start value false.
    state.range64 = true;
    state.maintenanceMode = false;
    state.txQueue.clear();
    state.txChar.clear();
    state.rxChar.clear();
    state.pollCounter = 0;
    state.pollAddressText.clear();
    state.alarmSounding = false;
    state.beepCounter = 0;
    state.replyAddressText.clear();
    state.payloadBuffer.clear();
}

void clearUnitRecords(UnitTable& units)
{
    // Only the window flag, the received text and the alarm are reset; nothing else in a record is
    // touched here.
    for (UnitRecord& unit : units) {
        unit.windowOpen = 0;
        unit.rxBuffer.clear();
        unit.alarm = 0;
    }
}

void enterMaintenance(AppState& state)
{
    state.maintenanceMode = true;
    state.exitAfterSend = false;
    state.terminalState = 0;
    state.cursorColumn = 0;
    state.cursorRow = 0;
}

// The mode's unit keeps its text: the unit goes on with its line after the
// mode, and emptying the buffer here logged the rest of that line without
// its beginning.
void leaveRemoteKeyboardFields(AppState& state, UnitTable& units)
{
    Q_UNUSED(units)
    state.maintenanceMode = false;
    resetParsersAndPollCycle(state);
}

void leaveClockSetupFields(AppState& state, UnitTable& units)
{
    Q_UNUSED(units)
    state.maintenanceMode = false;
    resetParsersAndPollCycle(state);
    state.alarmSounding = false;
    state.beepCounter = 0;
}
