#pragma once

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "RecordingBeeper.h"
#include "RecordingPrompter.h"
#include "app/Console.h"

#include <QTemporaryDir>

// The whole program wired as main() wires it, with recording fakes for the
// port, the boxes, the beep and the clock. Settings and log files live in a
// temporary folder, so nothing touches the user's own.
struct ConsoleFixture {
    explicit ConsoleFixture(EditionProfile edition = EditionProfile::Full);

    // Points XDG_CONFIG_HOME and XDG_DATA_HOME at `dir`; call before the first QSettings.
    static void isolate(const QTemporaryDir& dir);

    // Loads the settings window (which creates the hidden main window) and
    // presses its OK.
    void startAndConnect();

    FakeSerialPort port;
    RecordingPrompter prompter;
    RecordingBeeper beeper;
    FakeClock clock;
    Console console;
};
