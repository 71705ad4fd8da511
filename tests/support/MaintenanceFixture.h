#pragma once

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "RecordingBeeper.h"
#include "RecordingPrompter.h"
#include "RecordingTerminalScreen.h"

#include "link/AppState.h"
#include "link/ModeResets.h"
#include "link/Questions.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/MaintenanceMode.h"
#include "maintenance/RemoteKeyboard.h"
#include "maintenance/TerminalParser.h"
#include "monitor/PollScheduler.h"

// The bus core as the main window's load leaves it, with the maintenance
// objects on top, wired as the console wires them, over recording fakes and
// without windows.
struct MaintenanceFixture {
    MaintenanceFixture()
    {
        applyMainLoadValues(state, units);
        questions.answerDirectly(prompter);
        port.open = true;
        pump.setPause([](int) {});
        pump.setTerminalReceiver([this] { parser.receiveTerminalChar(); });
        parser.setScreen([this] { return &screen; });
        keyboard.setScreen([this] { return &screen; });
        QObject::connect(&parser, &TerminalParser::clockReplyReceived, &clockSetup,
                         &ClockSetup::showClockReply);
    }

    // The bytes written since the last call.
    QByteArray takeWritten()
    {
        const QByteArray bytes = port.written;
        port.written.clear();
        return bytes;
    }

    AppState state;
    UnitTable units;
    FakeSerialPort port;
    RecordingBeeper beeper;
    RecordingPrompter prompter;
    Questions questions;
    RecordingTerminalScreen screen;
    FakeClock clock;
    TransmitPump pump{state, port};
    PollScheduler scheduler{state, pump, beeper};
    TerminalParser parser{state, port};
    MaintenanceMode mode{state, units};
    RemoteKeyboard keyboard{state, units, pump, scheduler, questions, mode};
    ClockSetup clockSetup{state, units, pump, scheduler, clock, mode};
};
