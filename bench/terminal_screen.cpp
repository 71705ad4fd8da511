// Characters per second through the terminal parser into the remote keyboard
// window's screen, offscreen. A unit redraws its whole screen (clear plus 451
// characters placed by cursor commands) at the line rate of 19200 baud, 1,920
// characters per second; the console must keep well ahead of that.

#include "support/BenchDoubles.h"

#include "link/AppState.h"
#include "link/ControlChars.h"
#include "link/ModeResets.h"
#include "link/Prompter.h"
#include "link/SerialPort.h"
#include "link/Questions.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "maintenance/MaintenanceMode.h"
#include "maintenance/RemoteKeyboard.h"
#include "maintenance/TerminalParser.h"
#include "monitor/Beeper.h"
#include "monitor/PollScheduler.h"
#include "ui/frmRemote.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Hands out prepared bytes one at a time, as the port does on each receive event.
// One full redraw: clear, then every row placed by a cursor command and
// filled with 41 characters; two rows highlighted. `variant` changes the text
// so every cell really changes from one redraw to the next.
QByteArray fullRedraw(int variant)
{
    const QByteArray esc(1, ControlChars::ESC);
    QByteArray bytes = esc + "[2J";
    for (int row = 1; row <= 11; ++row) {
        const bool highlighted = row == 3 || row == 7;
        if (highlighted)
            bytes += esc + "[5m";
        bytes += esc + "[" + QByteArray::number(row) + ";0H";
        for (int column = 0; column < 41; ++column)
            bytes += char('A' + (row + column + variant) % 26);
        if (highlighted)
            bytes += esc + "[0m";
    }
    return bytes;
}

struct Figures {
    double bytesPerSecond;
    double cellsPerSecond;
    double redrawsPerSecond;
};

// When the window may repaint: never, once after each redraw, or after every
// byte (each byte is an event of its own, so the loop can paint in between).
enum class Painting { None, PerRedraw, PerByte };

Figures run(TerminalParser& parser, ScriptedBytesPort& port, int redraws, Painting painting)
{
    const QByteArray frames[2] = {fullRedraw(0), fullRedraw(1)};
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < redraws; ++i) {
        const QByteArray& frame = frames[i % 2];
        port.load(frame);
        for (qsizetype b = 0; b < frame.size(); ++b) {
            parser.receiveTerminalChar();
            if (painting == Painting::PerByte)
                QCoreApplication::processEvents();
        }
        bytes += frame.size();
        if (painting == Painting::PerRedraw)
            QCoreApplication::processEvents();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return {bytes / seconds, 451.0 * redraws / seconds, redraws / seconds};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    AppState state;
    UnitTable units;
    ScriptedBytesPort port;
    SilentBeeper beeper;
    AnsweringPrompter prompter(true);
    TransmitPump pump(state, port);
    PollScheduler scheduler(state, pump, beeper);
    Questions questions;
    questions.answerDirectly(prompter);
    MaintenanceMode maintenance(state, units);
    RemoteKeyboard keyboard(state, units, pump, scheduler, questions, maintenance);
    TerminalParser parser(state, port);
    frmRemote window(keyboard, RemoteKeyboardView{});
    parser.setScreen([&window]() -> TerminalScreen* { return &window; });
    enterMaintenance(state);

    const double lineRate = 1920.0;
    const int redraws = 400;
    std::printf("full redraw: %lld bytes (clear, 11 cursor commands, 451 characters, "
                "2 highlighted rows)\n",
                static_cast<long long>(fullRedraw(0).size()));

    const auto report = [lineRate](const char* mode, const Figures& figures) {
        std::printf("%s: %.0f bytes/s, %.0f screen characters/s, %.1f redraws/s, "
                    "%.0fx the line rate\n",
                    mode, figures.bytesPerSecond, figures.cellsPerSecond,
                    figures.redrawsPerSecond, figures.bytesPerSecond / lineRate);
    };

    run(parser, port, 20, Painting::None); // warm-up
    report("window hidden, no painting", run(parser, port, redraws, Painting::None));
    window.show();
    run(parser, port, 20, Painting::PerRedraw);
    report("window shown, painted after each redraw",
           run(parser, port, redraws, Painting::PerRedraw));
    report("window shown, events handled after every byte",
           run(parser, port, redraws / 4, Painting::PerByte));
    std::printf("line rate: %.0f characters/s (19200 baud, 10 bits a character)\n", lineRate);
    return 0;
}
