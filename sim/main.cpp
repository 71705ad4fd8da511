/*
 * Starts a simulated unit on a pseudo-terminal and runs it until a stop signal arrives. It parses
 * the options, and for a help or version request it prints the text and exits. Otherwise it loads
 * any replay trace, opens the trace log, opens the pseudo-terminal with its link, and writes a
 * header to the trace. It then builds the paced writer, the simulator and the replay player, all
 * of which share the master descriptor and the trace. The link path goes to stdout before the
 * event loop starts, and the writer is stopped and the link removed after the loop returns.
 */
#include "PacedWriter.h"
#include "PseudoTerminal.h"
#include "ReplayPlayer.h"
#include "SignalWatcher.h"
#include "SimOptions.h"
#include "TraceLog.h"
#include "UnitSimulator.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <cstdio>

namespace {

// Writes the message to stderr with the program prefix and returns 2, so every setup failure in
// main exits with status 2, apart from the 0 of help and version.
int failWith(const QString& message) {
    std::fprintf(stderr, "tavrix-unitsim: %s\n", qPrintable(message));
    return 2;
}

// Puts the link-to-slave mapping, the seed, the piece size range, the turnaround and the pacing at
// the top of the trace, then one comment for each non-empty line of the scenario summary.
void writeTraceHeader(TraceLog& trace, const PseudoTerminal& pty, const SimOptions& options) {
    const SimSettings& s = options.settings();
    trace.comment("tavrix-unitsim: link " + pty.linkPath().toLocal8Bit() + " -> " +
                  pty.slavePath().toLocal8Bit());
    trace.comment("seed " + QByteArray::number(s.seed) + ", pieces " +
                  QByteArray::number(s.pieceMin) + "-" + QByteArray::number(s.pieceMax) +
                  " bytes, turnaround " + QByteArray::number(s.turnaroundMs) + " ms" +
                  (s.pace ? ", paced at 19200 baud" : ", not paced"));
    for (const QByteArray& line : options.scenario().summary().split('\n'))
        if (!line.isEmpty())
            trace.comment(line);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tavrix-unitsim");

    SimOptions options;
    QString error;
    // Help and version are checked only after a successful parse, so a bad argument fails even
    // when help is also asked for.
    if (!options.parse(QCoreApplication::arguments(), &error))
        return failWith(error);
    if (options.helpRequested()) {
        std::fputs(SimOptions::helpText().constData(), stdout);
        return 0;
    }
    if (options.versionRequested()) {
        std::fputs(SimOptions::versionText().constData(), stdout);
        return 0;
    }
    const SimSettings& settings = options.settings();

    ReplayTrace recorded;
    // The replay file is loaded before the pseudo-terminal is opened, so a bad file fails without
    // creating the link.
    if (!settings.replayPath.isEmpty() && !recorded.load(settings.replayPath, &error))
        return failWith("cannot replay " + settings.replayPath + ": " + error);

    TraceLog trace;
    if (!settings.tracePath.isEmpty() && !trace.open(settings.tracePath, &error))
        return failWith("cannot write the trace " + settings.tracePath + ": " + error);

    PseudoTerminal pty;
    const QString link =
        settings.linkPath.isEmpty() ? PseudoTerminal::defaultLinkPath() : settings.linkPath;
    // makeLink runs only if open succeeded, and error holds the message of whichever step failed.
    if (!pty.open(&error) || !pty.makeLink(link, &error))
        return failWith(error);
    writeTraceHeader(trace, pty, options);

    SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, &app,
                     [](int) { QCoreApplication::quit(); });

    // The turnaround is passed as turnaroundMs times 1000, rounded to the nearest integer: 2.5 ms
    // gives 2500.
    PacedWriter writer(pty.masterFd(), settings.pace, std::llround(settings.turnaroundMs * 1000),
                       trace);
    UnitSimulator simulator(options.scenario(), settings, pty.masterFd(), writer, trace);
    // The player is always built, but the simulator is handed it only when a replay path is set.
    ReplayPlayer replay(recorded, settings.replayTimed, writer, trace);
    if (!settings.replayPath.isEmpty()) {
        simulator.setReplay(&replay);
        trace.comment("replaying " + QFile::encodeName(settings.replayPath) + ": " +
                      QByteArray::number(recorded.replyCount()) + " replies" +
                      (settings.replayTimed ? ", at their recorded times" : ", in order per unit"));
    }

    // Callers wait for this line before they open the link.
    std::printf("%s\n", qPrintable(pty.linkPath()));
    // The flush makes the link line reach a caller reading stdout through a pipe at once, because
    // a pipe's stdout is otherwise fully buffered.
    std::fflush(stdout);
    std::fprintf(stderr, "tavrix-unitsim: %s -> %s\n%s", qPrintable(pty.linkPath()),
                 qPrintable(pty.slavePath()), options.scenario().summary().constData());

    // exec returns once the signal watcher's stopRequested has called quit; only then is the
    // writer stopped and the link removed.
    const int status = app.exec();
    writer.stop();
    pty.removeLink();
    return status;
}
