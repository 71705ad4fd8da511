#pragma once

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "RecordingBeeper.h"
#include "RecordingPrompter.h"
#include "BusWait.h"
#include "app/Console.h"

#include <QTemporaryDir>

// The whole program wired as main() wires it, with recording fakes for the
// port, the boxes, the beep and the clock. Settings and log files live in a
// temporary folder, so nothing touches the user's own.
struct ConsoleFixture {
    explicit ConsoleFixture(EditionProfile edition = EditionProfile::Full);

    // Points XDG_CONFIG_HOME and XDG_DATA_HOME at `dir`, and the session D-Bus
    // nowhere; call before the first QSettings.
    // Removes the logs and journals that earlier cases left under `dir`: a
    // console started after it carries over no alarm of theirs.
    static void forgetRecords(const QTemporaryDir& dir);
    static void isolate(const QTemporaryDir& dir);

    // Loads the settings window (which creates the hidden main window) and
    // presses its OK.
    void startAndConnect();

    // The fakes and the core live on the bus thread: touch them there.
    void onBus(const std::function<void()>& step) { runOnBus(console, step); }
    // The bus has handled what the windows told it, the windows what it answered.
    void settle() { ::settle(console); }
    // A value read on the bus thread.
    template <typename Read>
    auto fromBus(Read read)
    {
        decltype(read()) value{};
        onBus([&] { value = read(); });
        return value;
    }
    // Bytes from the units, as the port delivers them on the bus thread.
    void receive(const QByteArray& bytes)
    {
        onBus([&] { port.receive(bytes); });
    }
    qint16 windowOpen(int unit)
    {
        return fromBus([&] { return console.units()[unit].windowOpen; });
    }

    // Every journal line the bus has written, as the windows heard it.
    QStringList journal;

    FakeSerialPort port;
    RecordingPrompter prompter;
    RecordingBeeper beeper;
    FakeClock clock;
    Console console;
};
