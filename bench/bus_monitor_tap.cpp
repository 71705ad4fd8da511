// What the bus monitor costs the bus side, and what its window costs while it
// is open. Three figures:
// 1. The reply parser and daily log taking a bus stream (64 units, NAK replies
//    and text pieces, one enquiry per reply), as bench_reply_throughput does,
//    without and with the tap on the pump; runs alternate, the best of each is
//    compared.
// 2. The memory a full ring of 10,000 rows of that stream holds.
// 3. CPU time of the whole process while the stream plays at the line rate
//    (1,920 bytes/s) for a few seconds, without and with the monitor window
//    open (offscreen), as a share of one core.

#include "support/BenchDoubles.h"

#include "busmonitor/BusRing.h"
#include "busmonitor/BusRowReader.h"
#include "busmonitor/BusTap.h"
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

using namespace ControlChars;

namespace {

constexpr double lineRateBytesPerSecond = 19200 / 10.0;

class NoDisplay : public UnitDisplay {
public:
    void setLamp(int, Lamp) override {}
    void appendLine(int, const QByteArray&) override {}
};

// Each reply comes as an enquiry's answer: the stream's frames, and before
// each the enquiry to the same unit.
struct Bus {
    QByteArray replies;
    QList<QByteArray> enquiries; // one per reply, in order
};

Bus busStream(int rounds)
{
    Bus bus;
    QByteArray pending[64];
    qint64 lineNo = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int unit = 0; unit < 64; ++unit) {
            bus.enquiries.append(BusFrame::build(addressText(unit), QByteArray(1, ENQ)));
            if ((unit + round) % 2 == 0) {
                bus.replies += BusFrame::build(addressText(unit), QByteArray(1, NAK) + 'x');
                continue;
            }
            if (pending[unit].isEmpty()) {
                QByteArray line = QByteArray::number(++lineNo).rightJustified(8, '0') +
                                  " 12:34:56 Zone 07 door contact open, sensor ok";
                pending[unit] = line.leftJustified(60, '.') + "\r\n";
            }
            const QByteArray piece = pending[unit].left(16);
            pending[unit].remove(0, piece.size());
            bus.replies += BusFrame::build(addressText(unit), piece + 'x');
        }
    }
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

double throughput(const Bus& bus, bool withTap)
{
    BusTap tap;
    Side side(withTap ? &tap : nullptr);
    int frame = 0;
    QElapsedTimer timer;
    timer.start();
    const qsizetype chunk = 4096;
    for (qsizetype at = 0; at < bus.replies.size(); at += chunk) {
        side.play(bus, at, std::min(at + chunk, bus.replies.size()), &frame);
        QApplication::processEvents(); // the tap's batches, as the event loop would run them
    }
    return bus.replies.size() / (timer.nsecsElapsed() / 1e9);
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

    const Bus bus = busStream(2000);
    double best[2] = {0, 0};
    for (int run = 0; run < 5; ++run)
        for (int withTap = 0; withTap < 2; ++withTap)
            best[withTap] = std::max(best[withTap], throughput(bus, withTap));
    std::printf("Reply parser + daily log, %lld bytes, best of 5:\n",
                static_cast<long long>(bus.replies.size()));
    std::printf("  without the tap %10.0f bytes/s\n  with the tap    %10.0f bytes/s\n"
                "  tap's cost      %9.2f %% (goal: under 2 %%)\n",
                best[0], best[1], (best[0] / best[1] - 1) * 100);

    {
        BusRowReader reader;
        BusRing ring(BusTap::defaultCapacity);
        const size_t before = mallinfo2().uordblks;
        int frame = 0;
        double ms = 0;
        for (const char b : bus.replies) {
            BusRows rows;
            if (b == SOH)
                rows += reader.frameSent(bus.enquiries.at(frame++), ms += 1);
            rows += reader.byteReceived(b, false, ms);
            for (const BusRow& row : rows)
                ring.append(row);
            if (ring.dropped() > 0)
                break;
        }
        const size_t after = mallinfo2().uordblks;
        std::printf("Ring of %d rows (enquiries and replies): %.2f MB on the heap (goal: under 10 MB)\n",
                    ring.size(), (after - before) / 1e6);
    }

    const double seconds = 5;
    const double closed = atLineRate(bus, false, seconds);
    const double open = atLineRate(bus, true, seconds);
    std::printf("At the line rate for %.0f s, whole process: %.2f %% of a core without the "
                "window, %.2f %% with it open (window's share %.2f %%, goal: under 5 %%)\n",
                seconds, closed * 100, open * 100, (open - closed) * 100);
    return 0;
}
