// What the bus monitor costs the bus side, and what its window costs while it
// is open. Four figures:
// 1. The reply parser and daily log taking a bus stream (64 units, NAK replies
//    and text pieces, one enquiry per reply), as bench_reply_throughput does,
//    without and with the tap on the pump; runs alternate, the best of each is
//    compared, by the bus thread's own CPU time (the monitor's thread cuts
//    rows beside it) and by the wall clock; and the tap's calls alone, timed
//    without the parser, against the parser's time per byte.
// 2. What cutting the tapes into rows costs the monitor's own thread.
// 3. The memory a full ring of 10,000 rows of that stream holds.
// 4. CPU time of the whole process while the stream plays at the line rate
//    (1,920 bytes/s) for a few seconds, without and with the monitor window
//    open (offscreen), as a share of one core.

#include "support/BenchDoubles.h"
#include "support/BusReplyStream.h"

#include "busmonitor/BusRowKeeper.h"
#include "busmonitor/BusTap.h"
#include "busmonitor/BusTapeRecorder.h"
#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/Clock.h"
#include "link/ControlChars.h"
#include "link/ModeResets.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/ResponseParser.h"
#include "monitor/UnitDisplay.h"
#include "ui/frmBusMonitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

using namespace ControlChars;

namespace {


// Each reply comes as an enquiry's answer: the stream's frames, and before
// each the enquiry to the same unit.
struct Bus {
    QByteArray replies;
    QList<QByteArray> enquiries; // one per reply, in order
};

// The shared reply stream; it answers the 64 units in turn, so the enquiry
// before reply n is the one to unit n % 64.
Bus polledBus(int rounds)
{
    Bus bus;
    int lines = 0;
    bus.replies = busStream(rounds, &lines);
    for (int unit = 0; unit < 64; ++unit)
        bus.enquiries.append(BusFrame::build(addressText(unit), QByteArray(1, ENQ)));
    return bus;
}

// The receive side of the pump with the parser and the log; the tap, when
// given, sees each enquiry and each byte.
struct Side {
    explicit Side(BusTap* tap) : log(state, units, clock), pump(state, port),
                                 parser(state, units, port, log)
    {
        applyMainLoadValues(state, units);
        log.createLogFolders();
        parser.setDisplay(&display);
        pump.setReplyReceiver([this] { parser.receiveCharacter(); });
        pump.setObserver(tap);
        m_tap = tap;
    }

    // Plays bytes [from, to) of the stream; `frame` counts the replies begun.
    void play(const Bus& bus, qsizetype from, qsizetype to, int* frame)
    {
        for (qsizetype i = from; i < to; ++i) {
            const char b = bus.replies.at(i);
            if (b == SOH && m_tap)
                m_tap->frameSent(bus.enquiries.at((*frame)++ % bus.enquiries.size()));
            else if (b == SOH)
                ++*frame;
            port.next = b;
            emit port.onComm();
        }
    }

    struct OneBytePort : OpenSerialPort {
        char next = 0;
        QByteArray input() override { return QByteArray(1, next); }
    };

    AppState state;
    UnitTable units;
    Clock clock;
    NoDisplay display;
    OneBytePort port;
    DailyLog log;
    TransmitPump pump;
    ResponseParser parser;
    BusTap* m_tap = nullptr;
};

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

struct Throughput {
    double perCpuSecond = 0; // bytes per second of the bus thread's CPU time
    double perSecond = 0;    // bytes per second of the wall clock
};

Throughput throughput(const Bus& bus, bool withTap)
{
    BusTap tap;
    Side side(withTap ? &tap : nullptr);
    int frame = 0;
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuSeconds();
    const qsizetype chunk = 4096;
    for (qsizetype at = 0; at < bus.replies.size(); at += chunk) {
        side.play(bus, at, std::min(at + chunk, bus.replies.size()), &frame);
        QApplication::processEvents(); // the tap's batches, as the event loop would run them
    }
    Throughput result;
    result.perCpuSecond = bus.replies.size() / (threadCpuSeconds() - cpuBefore);
    result.perSecond = bus.replies.size() / (timer.nsecsElapsed() / 1e9);
    return result;
}

// Thread CPU time per byte of the stream handed to the tap alone, as the pump
// hands it (the frames, each byte, the event loop's turns), less the same
// loop without a tap: a figure without the noise of the parser's file writes.
double tapAloneNsPerByte(const Bus& bus)
{
    double best[2] = {0, 0};
    for (int run = 0; run < 7; ++run) {
        for (int withTap = 0; withTap < 2; ++withTap) {
            BusTap tap;
            BusObserver* observer = withTap ? &tap : nullptr;
            int frame = 0;
            const double before = threadCpuSeconds();
            const qsizetype chunk = 4096;
            for (qsizetype at = 0; at < bus.replies.size(); at += chunk) {
                const qsizetype to = std::min(at + chunk, bus.replies.size());
                for (qsizetype i = at; i < to; ++i) {
                    const char b = bus.replies.at(i);
                    if (b == SOH && observer)
                        observer->frameSent(bus.enquiries.at(frame++ % bus.enquiries.size()));
                    if (observer)
                        observer->byteReceived(b, false);
                }
                QApplication::processEvents();
            }
            const double ns = (threadCpuSeconds() - before) * 1e9 / bus.replies.size();
            best[withTap] = run == 0 ? ns : std::min(best[withTap], ns);
        }
    }
    return best[1] - best[0];
}

// The stream as the tap records it, a tape per `bytesPerTape` received bytes.
QList<BusTape> tapes(const Bus& bus, qsizetype bytesPerTape)
{
    QList<BusTape> out;
    BusTapeRecorder recorder;
    int frame = 0;
    double ms = 0;
    for (qsizetype i = 0; i < bus.replies.size(); ++i) {
        const char b = bus.replies.at(i);
        if (b == SOH) {
            recorder.mark(ms += 1, false);
            recorder.frame(bus.enquiries.at(frame++ % bus.enquiries.size()));
        }
        recorder.byte(b);
        if ((i + 1) % bytesPerTape == 0)
            out.append(recorder.take(ms));
    }
    out.append(recorder.take(ms));
    return out;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays the stream at the line rate for `seconds`; the process's CPU share of one core.
double atLineRate(const Bus& bus, bool windowOpen, double seconds)
{
    BusTap tap;
    Side side(&tap);
    frmBusMonitor* window = nullptr;
    if (windowOpen) {
        window = new frmBusMonitor(tap);
        window->show();
    }
    int frame = 0;
    qsizetype at = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const qsizetype due = qsizetype(wall.nsecsElapsed() / 1e9 * lineRateBytesPerSecond);
        const qsizetype to = std::min(due, bus.replies.size());
        side.play(bus, at, to, &frame);
        at = to;
    });
    feed.start(10);
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double share = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
    delete window;
    return share;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    QApplication application(argc, argv);

    const Bus bus = polledBus(2000);
    Throughput best[2];
    const int runs = 7;
    for (int run = 0; run < runs; ++run) {
        for (int withTap = 0; withTap < 2; ++withTap) {
            const Throughput one = throughput(bus, withTap);
            best[withTap].perCpuSecond = std::max(best[withTap].perCpuSecond, one.perCpuSecond);
            best[withTap].perSecond = std::max(best[withTap].perSecond, one.perSecond);
        }
    }
    std::printf("Reply parser + daily log, %lld bytes, best of %d:\n"
                "  by the bus thread's CPU time: without the tap %10.0f bytes/s, with it "
                "%10.0f bytes/s\n"
                "  tap's cost      %6.2f %% (goal: under 2 %%; runs here differ by more)\n"
                "  by the wall clock (the monitor's thread cutting rows beside it): "
                "%.0f and %.0f bytes/s, %.2f %%\n",
                static_cast<long long>(bus.replies.size()), runs, best[0].perCpuSecond,
                best[1].perCpuSecond, (best[0].perCpuSecond / best[1].perCpuSecond - 1) * 100,
                best[0].perSecond, best[1].perSecond,
                (best[0].perSecond / best[1].perSecond - 1) * 100);

    const double tapNs = tapAloneNsPerByte(bus);
    const double parserNs = 1e9 / best[0].perCpuSecond;
    std::printf("  the tap alone: %.2f ns per byte, %.2f %% of the %.1f ns the parser and the "
                "log take (goal: under 2 %%)\n",
                tapNs, tapNs / parserNs * 100, parserNs);

    {
        // The keeper's work, here on this thread to time it alone.
        const QList<BusTape> recorded = tapes(bus, 4096);
        double fastest = 0;
        for (int run = 0; run < 3; ++run) {
            BusRowKeeper keeper(BusTap::defaultCapacity);
            const double before = threadCpuSeconds();
            // Each tape in a turn of its own, as on the keeper's thread.
            for (const BusTape& tape : recorded) {
                keeper.hand(tape);
                QCoreApplication::processEvents();
            }
            const double ns = (threadCpuSeconds() - before) * 1e9 / bus.replies.size();
            fastest = run == 0 ? ns : std::min(fastest, ns);
        }
        std::printf("Cutting tapes into rows, on the monitor's own thread: %.1f ns per byte, "
                    "%.3f %% of a core at the line rate\n",
                    fastest, fastest * lineRateBytesPerSecond / 1e9 * 100);
    }

    {
        const QList<BusTape> recorded = tapes(bus, 512);
        BusRowKeeper keeper(BusTap::defaultCapacity);
        const size_t before = mallinfo2().uordblks;
        for (const BusTape& tape : recorded) {
            keeper.hand(tape);
            QCoreApplication::processEvents(); // the keeper's turn hands the batch on
            if (keeper.dropped() > 0)
                break;
        }
        const size_t after = mallinfo2().uordblks;
        std::printf("Ring of %lld rows (enquiries and replies): %.2f MB on the heap (goal: under "
                    "10 MB)\n",
                    static_cast<long long>(keeper.snapshot().size()), (after - before) / 1e6);
    }

    const double seconds = 5;
    const double closed = atLineRate(bus, false, seconds);
    const double open = atLineRate(bus, true, seconds);
    std::printf("At the line rate for %.0f s, whole process: %.2f %% of a core without the "
                "window, %.2f %% with it open (window's share %.2f %%, goal: under 5 %%)\n",
                seconds, closed * 100, open * 100, (open - closed) * 100);
    return 0;
}
