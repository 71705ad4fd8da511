#pragma once

#include "RecordingBeeper.h"
#include "RecordingPrompter.h"
#include "BusWait.h"

#include "app/Console.h"
#include "link/Clock.h"
#include "link/SettingsStore.h"
#include "link/port/QtSerialPortAdapter.h"
#include "ui/frmSetting.h"

#include <QPushButton>
#include <QRadioButton>

// The full edition on the real serial port, COM1 pointed at `link` (the
// simulator's terminal), connected with the 32-unit range as a user would:
// the settings window's OK pressed.
struct SimulatedBusConsole {
    explicit SimulatedBusConsole(const QString& link)
        : console(EditionProfile::Full, prompter, port, beeper, clock)
    {
        SettingsStore().setValue(QStringLiteral("Ports/COM1"), link);
        console.start();
        console.settingsWindow()->Option32->click();
        console.settingsWindow()->cmbOK_SR->click();
        settle(console);
    }

    void onBus(const std::function<void()>& step) { runOnBus(console, step); }

    RecordingPrompter prompter;
    RecordingBeeper beeper;
    Clock clock;
    QtSerialPortAdapter port;
    Console console;
};
