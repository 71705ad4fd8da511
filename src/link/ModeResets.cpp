#include "ModeResets.h"

#include "AppState.h"
#include "BusFrame.h"
#include "UnitTable.h"

namespace {

// An address text that names no unit clears no buffer; the other resets go on.
void clearUnitBuffer(UnitTable& units, const QByteArray& address)
{
    int unit = -1;
    if (parseDecimal(address, &unit) && UnitTable::isUnit(unit))
        units[unit].rxBuffer.clear();
}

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

void leaveRemoteKeyboardFields(AppState& state, UnitTable& units)
{
    clearUnitBuffer(units, state.remoteAddressText);
    state.maintenanceMode = false;
    resetParsersAndPollCycle(state);
}

void leaveClockSetupFields(AppState& state, UnitTable& units)
{
    state.maintenanceMode = false;
    clearUnitBuffer(units, state.clockUnitText);
    resetParsersAndPollCycle(state);
    state.alarmSounding = false;
    state.beepCounter = 0;
}
