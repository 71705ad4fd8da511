// Opening a 100 MB log file (a million lines) while the bus is polled.
//
// The whole program runs offscreen, wired as main() wires it, with a port
// whose send events come back at once, so the real poll timer ticks every
// 45 ms plus a few event round trips. Two ways of showing the file, each in
// a process of its own so that each peak memory is its own:
//
//   ours      the File menu's Open, with a dialog that answers the path:
//             the file is read and split into lines on a worker thread,
//             and the window appears with the finished lines;
//   baseline  the same file read at once on the UI thread, then one
//             QPlainTextEdit::setPlainText into a plain text box that
//             takes the place of the window's own.
//
// Figures: time from the command to the window shown (painted) with all its
// text, to the first text on screen, peak resident memory, and the poll
// ticks during the load: the largest gap between two of them, split into
// how late a tick came and how long an enquiry took to go out. The watchdog
// re-arms the poll timer once a second, which by itself stretches that one
// gap by up to 45 ms (idle too), so the gaps of cycles it did not re-arm are
// shown apart; a plain repeating 45 ms precise timer in the same process
// shows what the load alone does to the event loop. Then the time one
// width change of the full window takes (the box lays out anew), the time
// 200 jumps of the scroll bar to places all over the text take, each drawn,
// and in the window's own box a search through the whole file for a text
// that is not in it (Find, run on a worker with progress), and one for the
// file's last line.
//
// The peak resident memory is also given as a fraction of the file's size:
// what the process gained from before the load to its peak.
//
// Usage: bench_open_large_file [--lines N] [--no-baseline] [folder for the file,
// default a temporary one]. --lines 10000000 makes a 1 GB file; the baseline
// (the whole text in a QPlainTextEdit) cannot hold that much, --no-baseline
// leaves it out. TRACE_GAPS=1 prints every poll gap over 60 ms as it happens.

#include "support/BenchDoubles.h"

#include "app/Console.h"
#include "link/Clock.h"
#include "link/Prompter.h"
#include "link/SerialPort.h"
#include "link/TransmitPump.h"
#include "monitor/Beeper.h"
#include "monitor/PollScheduler.h"
#include "monitor/TextFileReader.h"
#include "ui/CommonDialog.h"
#include "ui/DocumentCommands.h"
#include "ui/DocumentPrinter.h"
#include "ui/FindBar.h"
#include "ui/Layout.h"
#include "ui/Mdimain.h"
#include "ui/TextLogView.h"
#include "ui/frmDocument.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

namespace {

int lineCount = 1000000;
constexpr int lineBytes = 100; // with its CR LF

// Every byte is out as soon as the event loop comes round.
class LoopbackPort : public OpenSerialPort {
public:
    bool output(char) override
    {
        QMetaObject::invokeMethod(this, [this] { emit onComm(); }, Qt::QueuedConnection);
        return true;
    }
    int commEvent() const override { return Send; }
};

class AnsweringDialog : public CommonDialog {
public:
    explicit AnsweringDialog(QString path) : m_path(std::move(path)) {}

protected:
    bool runOpenDialog() override
    {
        setFileName(m_path);
        return true;
    }
    bool runPrinterDialog() override { return false; }

private:
    QString m_path;
};

class NoPrinter : public DocumentPrinter {
public:
    void printDocument(const QString&, const QString&, const QString&) override {}
};

void writeLogFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block;
    for (int i = 0; i < lineCount; ++i) {
        QByteArray line = QByteArray::number(i / 3600 % 24).rightJustified(2, '0') + ':' +
                          QByteArray::number(i / 60 % 60).rightJustified(2, '0') + ':' +
                          QByteArray::number(i % 60).rightJustified(2, '0') + " Unit " +
                          QByteArray::number(i % 64).rightJustified(2, '0') +
                          "  PRESSURE " + QByteArray::number((i * 37) % 3000 / 10.0, 'f', 1) +
                          " bar  TEMP " + QByteArray::number((i * 13) % 900 / 10.0, 'f', 1) +
                          " C  FLOW OK  SEQ " + QByteArray::number(i).rightJustified(7, '0');
        block += line.leftJustified(lineBytes - 2, ' ', true) + "\r\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

// The ticks of a plain repeating timer: the largest gap between two.
struct TickWatch {
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            largestGapNs = qMax(largestGapNs, now - last);
        last = now;
        ++ticks;
    }
    void restart()
    {
        largestGapNs = 0;
        ticks = 0;
    }

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 largestGapNs = 0;
    int ticks = 0;
};

// The poll cycle: tick, enquiry out (pollFrameSent), timer armed for 45 ms.
// The gap between two ticks splits into the time the enquiry took to go out,
// the 45 ms, and how late the tick came. A watchdog tick that re-arms the
// timer while it waits (or just as it falls due) starts its 45 ms again,
// which alone stretches that one gap by up to 45 ms. A re-arm long after the
// tick fell due is the symptom of a held-up loop, not a cause, and does not
// count as one.
struct PollWatch {
    static constexpr qint64 intervalNs = 45000000;
    static constexpr qint64 justDueNs = 10000000;

    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0) {
            const qint64 gap = now - lastTick;
            largestGapNs = qMax(largestGapNs, gap);
            if (!rearmedByWatchdog)
                largestGapNotRearmedNs = qMax(largestGapNotRearmedNs, gap);
            largestLateNs = qMax(largestLateNs, now - dueAt);
            if (trace && gap > 60000000)
                std::fprintf(stderr, "poll gap %.1f ms at %.0f ms (enquiry %.1f ms, late %.1f ms%s)\n",
                             gap / 1e6, (now - origin) / 1e6, lastFrameNs / 1e6, (now - dueAt) / 1e6,
                             rearmedByWatchdog ? ", watchdog re-armed" : "");
        }
        lastTick = now;
        rearmedByWatchdog = false;
        ++ticks;
    }
    void frameSent()
    {
        const qint64 now = clock.nsecsElapsed();
        dueAt = now + intervalNs;
        lastFrameNs = now - lastTick;
        largestFrameNs = qMax(largestFrameNs, lastFrameNs);
    }
    void watchdogTick()
    {
        const qint64 now = clock.nsecsElapsed();
        if (now < dueAt + justDueNs) {
            dueAt = now + intervalNs;
            rearmedByWatchdog = true;
        }
    }
    void restart()
    {
        origin = clock.nsecsElapsed();
        largestGapNs = largestGapNotRearmedNs = largestLateNs = largestFrameNs = 0;
        ticks = 0;
    }

    QElapsedTimer clock;
    bool trace = qEnvironmentVariableIsSet("TRACE_GAPS");
    qint64 origin = 0;
    qint64 lastTick = -1;
    qint64 dueAt = 0;
    qint64 lastFrameNs = 0;
    bool rearmedByWatchdog = false;
    qint64 largestGapNs = 0;
    qint64 largestGapNotRearmedNs = 0;
    qint64 largestLateNs = 0;
    qint64 largestFrameNs = 0;
    int ticks = 0;
};

// Runs the event loop until the condition holds: it sleeps until the next
// event, and the timers wake it at least every 45 ms.
void runUntil(const std::function<bool()>& condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    runUntil([&timer, ms] { return timer.elapsed() >= ms; });
}

// Notes the moments the text box paints.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer& clock) : m_clock(clock) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (firstPaintMs < 0)
                firstPaintMs = m_clock.elapsed();
            lastPaintMs = m_clock.elapsed();
            ++paints;
        }
        return false;
    }
    qint64 firstPaintMs = -1;
    qint64 lastPaintMs = -1;
    int paints = 0;

private:
    const QElapsedTimer& m_clock;
};

int runChild(const QString& mode, const QString& path)
{
    AnsweringPrompter prompter;
    LoopbackPort port;
    SilentBeeper beeper;
    Clock clock;
    AnsweringDialog dialog(path);
    NoPrinter printer;
    Console console(EditionProfile::Full, prompter, port, beeper, clock);
    console.setDocumentServices(dialog, printer);
    Mdimain* main = console.mainWindow(); // arms the poll timer and the watchdog
    main->resize(1024, 768);
    main->show();

    PollWatch poll;
    TickWatch plain;
    poll.clock.start();
    plain.clock.start();
    QObject::connect(&console.scheduler().pollTimer(), &QTimer::timeout, [&poll] { poll.tick(); });
    QObject::connect(&console.pump(), &TransmitPump::pollFrameSent, [&poll] { poll.frameSent(); });
    QObject::connect(&console.scheduler().watchdogTimer(), &QTimer::timeout, [&poll] { poll.watchdogTick(); });
    QTimer plainTimer;
    plainTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&plainTimer, &QTimer::timeout, [&plain] { plain.tick(); });
    plainTimer.start(45);

    // Idle first: the poll rhythm without a load.
    runFor(500);
    poll.restart();
    plain.restart();
    runFor(3000);
    const PollWatch idlePoll = poll;
    const TickWatch idlePlain = plain;
    const qint64 idleKiB = processStatusKiB("VmRSS:");

    QElapsedTimer load;
    PaintWatch paints(load);
    QPointer<frmDocument> window;
    QPointer<QPlainTextEdit> plainBox; // the baseline's box
    const auto box = [&]() -> QAbstractScrollArea* {
        return plainBox ? static_cast<QAbstractScrollArea*>(plainBox) : window->Text;
    };
    const auto linesInBox = [&] {
        return plainBox ? plainBox->document()->blockCount() : window->Text->lineCount();
    };
    qint64 windowMs = -1, allTextMs = -1, setPlainTextMs = -1;
    bool allText = false;
    poll.restart();
    plain.restart();
    load.start();

    if (mode == QLatin1String("ours")) {
        DocumentCommands* commands = console.documentCommands();
        QObject::connect(commands, &DocumentCommands::documentOpened, [&](frmDocument* opened) {
            window = opened;
            windowMs = load.elapsed();
            opened->Text->viewport()->installEventFilter(&paints);
            allText = true;
        });
        main->subOpen->trigger();
        runUntil([&] { return allText; });
        if (qEnvironmentVariableIsSet("TRACE_GAPS"))
            std::fprintf(stderr, "window %lld ms, first paint %lld ms, all text %lld ms\n", windowMs,
                         paints.firstPaintMs, load.elapsed());
    } else {
        // A plain synchronous Open: read, convert, set the text, show.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        QByteArray text;
        if (!TextFileReader::readAll(file, text))
            qFatal("read failed");
        window = new frmDocument;
        window->setWindowTitle(path);
        // The box the window had before its own line view, set up the same way.
        window->Text->hide();
        plainBox = new QPlainTextEdit;
        plainBox->setReadOnly(true);
        plainBox->setUndoRedoEnabled(false);
        plainBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        plainBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plainBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        plainBox->setFont(window->Text->font());
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(Layout::px(50), Layout::px(100), Layout::px(50), 0);
        layout->addWidget(plainBox);
        plainBox->viewport()->installEventFilter(&paints);
        QElapsedTimer setText;
        setText.start();
        plainBox->setPlainText(QString::fromLatin1(text));
        setPlainTextMs = setText.elapsed();
        text = QByteArray();
        main->addDocument(window);
        windowMs = load.elapsed();
        allText = true;
    }
    allTextMs = load.elapsed();
    // Shown with all its text: the next paint of the box from here.
    const int paintsBefore = paints.paints;
    box()->viewport()->update();
    runUntil([&] { return paints.paints > paintsBefore; });
    const qint64 shownMs = paints.lastPaintMs;
    // A frozen loop shows only in the tick after it.
    const int pollBefore = poll.ticks, plainBefore = plain.ticks;
    runUntil([&] { return poll.ticks > pollBefore && plain.ticks > plainBefore; });
    const PollWatch loadPoll = poll;
    const TickWatch loadPlain = plain;
    const qint64 peakKiB = processStatusKiB("VmHWM:");

    // One width change of the full window.
    QElapsedTimer resize;
    resize.start();
    window->parentWidget()->resize(window->parentWidget()->width() + 40, window->parentWidget()->height());
    QCoreApplication::processEvents();
    const qint64 resizeMs = resize.elapsed();

    // Jumps of the scroll bar all over the text, each painted at once.
    QScrollBar* bar = box()->verticalScrollBar();
    QRandomGenerator jumps(7);
    QElapsedTimer scrolling;
    scrolling.start();
    for (int i = 0; i < 200; ++i) {
        bar->setValue(int(jumps.bounded(bar->maximum() + 1)));
        box()->viewport()->repaint();
    }
    const qint64 scrollMs = scrolling.elapsed();

    // Find in the window's own box: a text that is nowhere (the whole file
    // is read), then the last line's sequence number from the top.
    qint64 searchMissMs = -1, searchLastMs = -1;
    bool searchFound = false;
    if (!plainBox) {
        const auto timedFind = [&](const QString& text, bool* found) {
            window->Text->setCursorPosition(0);
            window->findBar()->txtFind->setText(text);
            bool done = false;
            const QMetaObject::Connection connection = QObject::connect(
                window, &frmDocument::findFinished, [&](bool hit) {
                    done = true;
                    *found = hit;
                });
            QElapsedTimer searching;
            searching.start();
            window->findNext();
            runUntil([&] { return done; });
            QObject::disconnect(connection);
            return searching.elapsed();
        };
        bool missFound = true;
        searchMissMs = timedFind(QStringLiteral("fire zone 9"), &missFound);
        if (missFound)
            qFatal("found a text that is not in the file");
        searchLastMs = timedFind(QStringLiteral("SEQ %1").arg(lineCount - 1, 7, 10, QLatin1Char('0')),
                                 &searchFound);
        if (!searchFound)
            qFatal("the last line was not found");
    }

    if (linesInBox() < lineCount)
        qFatal("only %d lines in the window", linesInBox());

    if (setPlainTextMs >= 0)
        std::printf("setPlainTextMs %lld\n", setPlainTextMs);
    if (searchMissMs >= 0)
        std::printf("searchMissMs %lld\nsearchLastMs %lld\n", searchMissMs, searchLastMs);
    const qint64 endPeakKiB = processStatusKiB("VmHWM:");
    std::printf("shownMs %lld\nwindowMs %lld\nfirstPaintMs %lld\nallTextMs %lld\n"
                "idleKiB %lld\npeakKiB %lld\nblocks %d\nresizeMs %lld\nscrollMs %lld\n"
                "endPeakKiB %lld\npeakFraction %.2f\nendPeakFraction %.2f\n",
                shownMs, windowMs, paints.firstPaintMs, allTextMs, idleKiB, peakKiB,
                linesInBox(), resizeMs, scrollMs, endPeakKiB,
                (peakKiB - idleKiB) * 1024.0 / QFileInfo(path).size(),
                (endPeakKiB - idleKiB) * 1024.0 / QFileInfo(path).size());
    const auto printPoll = [](const char* when, const PollWatch& watch, const TickWatch& timer) {
        std::printf("%sPollTicks %d\n%sPollGapMs %.1f\n%sPollGapNotRearmedMs %.1f\n"
                    "%sPollLateMs %.1f\n%sEnquiryMs %.1f\n%sPlainGapMs %.1f\n",
                    when, watch.ticks, when, watch.largestGapNs / 1e6, when,
                    watch.largestGapNotRearmedNs / 1e6, when, watch.largestLateNs / 1e6, when,
                    watch.largestFrameNs / 1e6, when, timer.largestGapNs / 1e6);
    };
    printPoll("idle", idlePoll, idlePlain);
    printPoll("load", loadPoll, loadPlain);
    std::fflush(stdout);
    // Leave at once: tearing down a million-line window proves nothing here.
    std::_Exit(0);
}

QMap<QString, QString> runMeasured(const QString& program, const QString& mode, const QString& path,
                                   const QString& dataHome)
{
    if (mode.isEmpty())
        return {};
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--child"), mode, path, QString::number(lineCount)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        qFatal("the %s run failed", qPrintable(mode));
    QMap<QString, QString> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures.insert(QString::fromLatin1(parts[0]), QString::fromLatin1(parts[1]));
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0) {
        QApplication application(argc, argv);
        lineCount = QByteArray(argv[4]).toInt();
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary;
    QString folder = temporary.path();
    bool baseline = true;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--lines") == 0 && i + 1 < argc)
            lineCount = QByteArray(argv[++i]).toInt();
        else if (qstrcmp(argv[i], "--no-baseline") == 0)
            baseline = false;
        else
            folder = QString::fromLocal8Bit(argv[i]);
    }
    if (lineCount <= 0)
        qFatal("--lines takes a number of lines");
    const QString path = QDir(folder).filePath(QStringLiteral("Address05.txt"));
    QElapsedTimer writing;
    writing.start();
    writeLogFile(path);
    std::printf("File: %s, %lld bytes, %d lines (written in %lld ms)\n", qPrintable(path),
                QFileInfo(path).size(), lineCount, writing.elapsed());
    std::fflush(stdout);

    const QString program = QCoreApplication::applicationFilePath();
    const QMap<QString, QString> ours = runMeasured(program, QStringLiteral("ours"), path, temporary.path());
    const QMap<QString, QString> base =
        runMeasured(program, baseline ? QStringLiteral("baseline") : QString(), path, temporary.path());

    const auto row = [&](const char* name, const QString& key, const char* unit) {
        std::printf("%-44s %12s %12s %s\n", name, qPrintable(ours.value(key, QStringLiteral("-"))),
                    qPrintable(base.value(key, QStringLiteral("-"))), unit);
    };
    std::printf("\n%-44s %12s %12s\n", "", "Open", "setPlainText");
    row("window shown with all text", QStringLiteral("shownMs"), "ms");
    row("  window created", QStringLiteral("windowMs"), "ms");
    row("  first text on screen", QStringLiteral("firstPaintMs"), "ms");
    row("  all text in the box", QStringLiteral("allTextMs"), "ms");
    row("  of which setPlainText", QStringLiteral("setPlainTextMs"), "ms");
    row("poll ticks during the load", QStringLiteral("loadPollTicks"), "");
    row("largest gap between poll ticks, load", QStringLiteral("loadPollGapMs"), "ms");
    row("  same, cycles the watchdog did not re-arm", QStringLiteral("loadPollGapNotRearmedMs"), "ms");
    row("  latest tick after it was due", QStringLiteral("loadPollLateMs"), "ms");
    row("  longest enquiry, tick to sent", QStringLiteral("loadEnquiryMs"), "ms");
    row("largest gap between poll ticks, idle 3 s", QStringLiteral("idlePollGapMs"), "ms");
    row("  same, cycles the watchdog did not re-arm", QStringLiteral("idlePollGapNotRearmedMs"), "ms");
    row("  latest tick after it was due", QStringLiteral("idlePollLateMs"), "ms");
    row("  longest enquiry, tick to sent", QStringLiteral("idleEnquiryMs"), "ms");
    row("largest gap, plain 45 ms timer, load", QStringLiteral("loadPlainGapMs"), "ms");
    row("largest gap, plain 45 ms timer, idle 3 s", QStringLiteral("idlePlainGapMs"), "ms");
    row("resident memory before the load", QStringLiteral("idleKiB"), "KiB");
    row("peak resident memory", QStringLiteral("peakKiB"), "KiB");
    row("  gained from before the load, / file size", QStringLiteral("peakFraction"), "");
    row("then one width change of the window", QStringLiteral("resizeMs"), "ms");
    row("200 scroll bar jumps, each drawn", QStringLiteral("scrollMs"), "ms");
    row("Find through the whole file, not found", QStringLiteral("searchMissMs"), "ms");
    row("Find the last line from the top", QStringLiteral("searchLastMs"), "ms");
    row("peak resident memory at the end", QStringLiteral("endPeakKiB"), "KiB");
    row("  gained from before the load, / file size", QStringLiteral("endPeakFraction"), "");
    const double ratio = ours.value(QStringLiteral("shownMs")).toDouble() /
                         base.value(QStringLiteral("shownMs")).toDouble();
    std::printf("\nratio Open / setPlainText, time to the window shown with all text: %.2f\n", ratio);
    const double memoryRatio = ours.value(QStringLiteral("peakKiB")).toDouble() /
                               base.value(QStringLiteral("peakKiB")).toDouble();
    std::printf("ratio Open / setPlainText, peak resident memory: %.2f\n", memoryRatio);
    std::printf("Open: peak resident memory gained, as a fraction of the file: %s (goal at most 0.1)\n",
                qPrintable(ours.value(QStringLiteral("endPeakFraction"))));
    std::printf("Open: Find through the whole file: %s ms (goal under 1000)\n",
                qPrintable(ours.value(QStringLiteral("searchMissMs"))));
    return 0;
}
