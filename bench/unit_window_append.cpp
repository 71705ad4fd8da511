// Cost of appending one line to an open unit window as its text grows, and the
// memory the text takes. The window sits in the main window, shown offscreen,
// and lines arrive through the display interface as the reply parser sends
// them. Each figure is taken when the window already holds 10^3, 10^5 and
// 10^6 lines, over 9 rounds of 200 appends: each append alone, and each
// followed by the event processing (the repaint) that a line arriving in its
// own event gets. Times are the thread's CPU time, so that other processes
// on a shared machine count less; the best round shows the cost itself, the
// median what a busy machine made of it.

#include "support/BenchDoubles.h"

#include "link/AppState.h"
#include "link/ModeResets.h"
#include "link/Prompter.h"
#include "link/UnitTable.h"
#include "ui/Mdimain.h"
#include "monitor/UnitWindows.h"
#include "ui/MonitorWindows.h"
#include "ui/frmStatus.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Resident memory of this process.
qint64 residentBytes()
{
    return processStatusKiB("VmRSS:") * 1024;
}

double threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// A 60-character unit line that differs from the one before.
QByteArray unitLine(qint64 n)
{
    QByteArray line = QByteArray::number(n).rightJustified(8, '0');
    line += " 12:34:56 Zone 07 door contact open, sensor ok";
    return line.leftJustified(60, '.');
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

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
    windows.statusPanel64()->cmbAddress[5]->click(); // "Address 05"
    QApplication::processEvents();

    const qint64 baseline = residentBytes();
    qint64 lines = 0;
    qint64 textBytes = 0;
    const auto append = [&] {
        const QByteArray line = unitLine(lines);
        windows.appendLine(5, line);
        textBytes += line.size() + 2;
        ++lines;
    };

    constexpr int rounds = 9;
    constexpr int perRound = 200;
    struct Cost {
        double best;
        double median;
    };
    // Microseconds per line: the best and the median round.
    const auto measure = [&](bool withEvents) {
        std::vector<double> perLine;
        for (int round = 0; round < rounds; ++round) {
            QApplication::processEvents();
            const double start = threadCpuMicroseconds();
            for (int i = 0; i < perRound; ++i) {
                append();
                if (withEvents)
                    QApplication::processEvents();
            }
            perLine.push_back((threadCpuMicroseconds() - start) / perRound);
        }
        std::sort(perLine.begin(), perLine.end());
        return Cost{perLine.front(), perLine[perLine.size() / 2]};
    };
    const qint64 checkpoints[] = {1000, 100000, 1000000};
    Cost first[2] = {}, last[2] = {};

    std::printf("Unit window: append a 60-character line (+ CR LF) through the display interface\n");
    std::printf("CPU us per line, best / median round\n");
    std::printf("%12s %16s %24s %14s %10s %9s\n", "lines held", "append",
                "append+repaint", "RSS growth MiB", "text MiB", "RSS/text");
    for (const qint64 checkpoint : checkpoints) {
        while (lines < checkpoint) {
            append();
            if (lines % 5000 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();

        const Cost appendUs = measure(false);
        const Cost repaintUs = measure(true);

        const double growth = double(residentBytes() - baseline);
        std::printf("%12lld %7.1f / %6.1f %11.1f / %10.1f %14.1f %10.1f %9.1f\n",
                    static_cast<long long>(checkpoint), appendUs.best, appendUs.median,
                    repaintUs.best, repaintUs.median, growth / 1048576.0,
                    textBytes / 1048576.0, growth / double(textBytes));
        std::fflush(stdout);
        if (checkpoint == checkpoints[0]) {
            first[0] = appendUs;
            first[1] = repaintUs;
        }
        last[0] = appendUs;
        last[1] = repaintUs;
    }
    std::printf("ratio 10^6 / 10^3 lines, best rounds: append %.2f, append+repaint %.2f\n",
                last[0].best / first[0].best, last[1].best / first[1].best);
    std::printf("ratio 10^6 / 10^3 lines, median rounds: append %.2f, append+repaint %.2f\n",
                last[0].median / first[0].median, last[1].median / first[1].median);
    return 0;
}
