// Bytes per second that the reply parser takes through, with the daily log
// writing every completed line to its file and the display interface showing
// lamps and lines, the reply accounting counting every byte and frame (with
// its Unit Health window open in the last run), against the line rate of the bus: 19200 baud, 10 bits per
// character, 1,920 bytes per second. The stream is what 64 units send in
// normal operation: nothing-to-report replies, text pieces that complete
// lines, now and then an alarm and its clearing.

#include "support/BenchDoubles.h"
#include "support/BusReplyStream.h"

#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/Clock.h"
#include "link/ModeResets.h"
#include "link/Prompter.h"
#include "link/SerialPort.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "link/StatusNotices.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/ResponseParser.h"
#include "monitor/UnitDisplay.h"
#include "monitor/UnitHealth.h"
#include "monitor/HealthFeed.h"
#include "monitor/UnitHealthModel.h"
#include "monitor/UnitWindows.h"
#include "ui/Mdimain.h"
#include "ui/MonitorWindows.h"
#include "ui/frmHealth.h"
#include "ui/frmStatus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QPushButton>

#include <cstdio>
#include <memory>

using namespace ControlChars;

namespace {


// Lines in today's log files: every one ends with CR LF.
qint64 loggedLines(const DailyLog& log, const AppState& state)
{
    qint64 count = 0;
    const QDir day(log.dayFolder(state.logDate));
    // The unit logs only: the journal lies beside them.
    for (const QString& name : day.entryList({QStringLiteral("Address*.txt")}, QDir::Files)) {
        QFile file(day.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            count += file.readAll().count("\r\n");
    }
    return count;
}

// `healthWindow`: the Unit Health window is open. `syncEverySecond`: the log's
// sync runs once a second of this run, as the console's timer runs it.
void run(const char* label, AppState& state, UnitTable& units, UnitDisplay& display,
         const QByteArray& stream, int lines, bool healthWindow = false,
         bool syncEverySecond = false)
{
    MemoryPort port;
    Clock clock;
    DailyLog log(state, units, clock);
    log.createLogFolders();
    Journal journal(clock, DailyLog::logRoot());
    StatusNotices notices;
    UnitHealth health(units, clock, journal, notices);
    UnitHealthModel model;
    HealthFeed feed(health, [&state] { return state.range64 ? 64 : 32; });
    QObject::connect(&feed, &HealthFeed::snapshotTaken, &model, &UnitHealthModel::show);
    TransmitPump pump(state, port);
    ResponseParser parser(state, units, port, log);
    health.setDisplay(&display);
    parser.setDisplay(&health);
    parser.setHealth(&health);
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });
    std::unique_ptr<frmHealth> window;
    if (healthWindow) {
        window = std::make_unique<frmHealth>(model);
        window->show();
        QApplication::processEvents();
    }
    // The stream polls the units in turn: the enquiry for the next frame's
    // unit goes out behind each frame.
    int frame = 0;
    health.enquirySent(addressText(0));

    const qint64 loggedBefore = loggedLines(log, state);
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer sinceSync;
    sinceSync.start();
    port.play(stream, [&](qsizetype) {
        health.enquirySent(addressText(++frame % 64));
        QApplication::processEvents();
        if (syncEverySecond && sinceSync.hasExpired(DailyLog::retryIntervalMs)) {
            // The console's second: the unfinished text is written, then synced.
            log.saveUnfinished();
            log.syncWritten();
            sinceSync.restart();
        }
    });
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double rate = stream.size() / seconds;
    const qint64 logged = loggedLines(log, state) - loggedBefore;
    std::printf("%-46s %8lld bytes %6d lines (%lld logged) %7.3f s %10.0f bytes/s %7.1f x line rate\n",
                label, static_cast<long long>(stream.size()), lines,
                static_cast<long long>(logged), seconds, rate, rate / lineRateBytesPerSecond);
    std::fflush(stdout);
}

// The cost of one short reply of a unit that has sent `waiting` bytes
// without a line end before it (its text is bounded and logged in pieces, so
// the cost must not grow with what came before). `escapeLeads`: the text
// begins with an escape sequence, looked at again by every reply.
double costPerReplyUs(qsizetype waiting, bool escapeLeads)
{
    AppState state;
    UnitTable units;
    MemoryPort port;
    Clock clock;
    DailyLog log(state, units, clock);
    log.createLogFolders();
    TransmitPump pump(state, port);
    ResponseParser parser(state, units, port, log);
    pump.setReplyReceiver([&parser] { parser.receiveCharacter(); });

    QByteArray first(1024, 'a');
    if (escapeLeads)
        first.replace(0, 4, QByteArray(1, ESC) + "[2J");
    port.play(unitReply(5, first), [](qsizetype) {});
    const QByteArray kilobyte = unitReply(5, QByteArray(1024, 'a'));
    for (qsizetype fed = 1024; fed < waiting; fed += 1024)
        port.play(kilobyte, [](qsizetype) {});

    const int replies = 5000;
    const QByteArray shortReplies = unitReply(5, QByteArray(16, 'b')).repeated(replies);
    QElapsedTimer timer;
    timer.start();
    port.play(shortReplies, [](qsizetype) {});
    return timer.nsecsElapsed() / 1e3 / replies;
}

// What one sync costs the thread when every unit has written since the last.
void syncRow()
{
    AppState state;
    UnitTable units;
    Clock clock;
    DailyLog log(state, units, clock);
    log.createLogFolders();
    const int rounds = 20;
    qint64 handOver = 0;
    qint64 onDisk = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int unit = 0; unit < 64; ++unit)
            log.appendLogLine(addressText(unit), QByteArray(60, 'x'));
        QElapsedTimer timer;
        timer.start();
        log.syncWritten();
        handOver += timer.nsecsElapsed();
        log.waitUntilSynced();
        onDisk += timer.nsecsElapsed();
    }
    std::printf("sync of 64 written files: %.3f ms of the bus thread, %.1f ms on the syncing "
                "thread\n", handOver / 1e6 / rounds, onDisk / 1e6 / rounds);
}

void runawayRows()
{
    std::printf("\nCost of one 16-byte reply by what the unit sent before without a line end\n");
    for (bool escapeLeads : {false, true}) {
        double smallest = 0;
        double largest = 0;
        for (qsizetype waiting : {qsizetype(1) << 10, qsizetype(1) << 20, qsizetype(1) << 26}) {
            const double us = costPerReplyUs(waiting, escapeLeads);
            smallest = smallest == 0 ? us : smallest;
            largest = us;
            std::printf("%-22s %9lld KiB waiting %8.2f us per reply\n",
                        escapeLeads ? "escape leads the text" : "plain text",
                        static_cast<long long>(waiting / 1024), us);
        }
        std::printf("%-22s ratio 64 MiB / 1 KiB: %.2f (goal under 1.5)\n",
                    escapeLeads ? "escape leads the text" : "plain text", largest / smallest);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    QApplication application(argc, argv);

    int lines = 0;
    const QByteArray stream = busStream(2000, &lines);
    std::printf("Reply parser + daily log + display; line rate %.0f bytes/s\n",
                lineRateBytesPerSecond);

    {
        AppState state;
        UnitTable units;
        applyMainLoadValues(state, units);
        for (int unit = 0; unit < 64; ++unit)
            units[unit].windowOpen = 1; // every line is handed to the display as well
        NoDisplay none;
        run("parser + log, display does nothing", state, units, none, stream, lines);
    }
    {
        AppState state;
        UnitTable units;
        applyMainLoadValues(state, units);
        for (int unit = 0; unit < 64; ++unit)
            units[unit].windowOpen = 1;
        NoDisplay none;
        run("parser + log + sync once a second", state, units, none, stream, lines, false, true);
    }
    {
        // The real windows: the status panel's lamps and a live window for every unit.
        AppState state;
        UnitTable units;
        applyMainLoadValues(state, units);
        AnsweringPrompter prompter;
        Mdimain main(EditionProfile::Full, prompter);
        main.resize(1000, 700);
        main.show();
        UnitWindows unitWindows(units);
        MonitorWindows windows(unitWindows, [&main] { return &main; });
        windows.setRange64(true);
        for (int unit = 0; unit < 64; ++unit)
            windows.statusPanel64()->cmbAddress[unit]->click();
        windows.showStatusPanel();
        QApplication::processEvents();
        run("parser + log + status panel + 64 unit windows", state, units, windows, stream, lines);
        run("... + Unit Health window", state, units, windows, stream, lines, true);
    }
    syncRow();
    runawayRows();
    return 0;
}
