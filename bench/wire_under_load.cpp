// Timing of the wire as the units see it, with the real console (wired as
// main() wires it, offscreen) polling a peer on a pseudo-terminal that answers
// every addressed enquiry with NAK. The peer stamps each byte as it arrives.
// Phases: idle; the UI thread kept busy (a 5 MB text printed to PDF over and
// over); the same with a CPU hog on every core.
// For each phase: slot (SOH to SOH) median, p99 and max as a ratio to the
// ideal slot (45 ms + the frame's wire time + two turnaround pauses), and the
// largest gap between two bytes of one frame as a ratio to one character time.
//
// Without arguments the program runs itself four times and prints the
// figures side by side: the former design (frames written one byte per send
// event on the UI thread: `--per-byte --ui-thread`, set in code as a BusDesign),
// frames in one write still on the UI thread, the bus on its own ordinary
// thread (`[Bus] RealTime=false`), and the bus thread real-time (what the
// console runs where the machine allows it: `--real-time`). --seconds N sets
// the phase length.
//
// The peer's reader runs real-time itself (above the bus), where this user may
// (root, CAP_SYS_NICE, RLIMIT_RTPRIO): an ordinary reader would stamp its own
// wake-up delay on a busy machine, not the bus's. It also samples the bus
// thread's CPU time at every enquiry: the bus thread's work per slot.

#include "support/BenchDoubles.h"

#include "app/Console.h"
#include "link/BusFrame.h"
#include "link/Clock.h"
#include "link/SettingsStore.h"
#include "link/port/QtSerialPortAdapter.h"
#include "ui/QtDocumentPrinter.h"
#include "ui/frmSetting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double charMs = 10.0 * 1000.0 / 19200.0; // 0.521 ms
constexpr double idealSlotMs = 45.0 + 6 * charMs + 2 * charMs;

struct Stamp {
    SteadyClock::time_point at;
    char byte;
    qint64 busCpuNs;  // the bus thread's CPU time when an SOH was read, else -1
    qint64 busWaitNs; // its time waiting for a CPU (runnable, not running) then
};

// The kernel's count of a thread's time on a CPU and waiting for one, in
// nanoseconds (-1: unknown).
std::pair<qint64, qint64> threadTimesNs(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {-1, -1};
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return {-1, -1};
    char* end = nullptr;
    const qint64 cpu = std::strtoll(text, &end, 10);
    return {cpu, std::strtoll(end, nullptr, 10)};
}

// The units' end of the line: records every byte, answers NAK.
class NakPeer {
public:
    NakPeer()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
            std::abort();
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
        m_name = QString::fromLocal8Bit(::ptsname(m_fd));
        m_thread = std::thread([this] { run(); });
    }
    ~NakPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    QString deviceName() const { return m_name; }
    // Whether the reader got its real-time priority (known once it runs).
    bool realTime() const { return m_realTime; }
    void setBusThread(pid_t tid) { m_busTid = tid; }
    std::vector<Stamp> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Stamp> out;
        out.swap(m_stamps);
        return out;
    }

private:
    void run()
    {
        // Above the bus thread's priority: the stamps must not wait for it.
        sched_param param{};
        param.sched_priority = 20;
        m_realTime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
        QByteArray frame;
        while (!m_stop) {
            pollfd in{m_fd, POLLIN, 0};
            if (::poll(&in, 1, 10) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            const auto now = SteadyClock::now();
            if (got <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const pid_t bus = m_busTid;
                for (ssize_t i = 0; i < got; ++i) {
                    const auto times = buffer[i] == '\x01' && bus > 0
                                           ? threadTimesNs(bus)
                                           : std::pair<qint64, qint64>{-1, -1};
                    m_stamps.push_back({now, buffer[i], times.first, times.second});
                }
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] == '\x01')
                    frame.clear();
                frame += buffer[i];
                if (buffer[i] == '\x03' && frame.size() == 6) {
                    const QByteArray reply =
                        BusFrame::build(frame.mid(1, 2), QByteArray("\x15 ", 2));
                    [[maybe_unused]] const ssize_t put = ::write(m_fd, reply.constData(),
                                                                 size_t(reply.size()));
                }
            }
        }
    }

    int m_fd = -1;
    QString m_name;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_realTime{false};
    std::atomic<pid_t> m_busTid{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Stamp> m_stamps;
};

struct Figures {
    double median = 0, p99 = 0, max = 0, gap = 0;
    int count = 0;
    double cpuMedianUs = 0, cpuP99Us = 0, cpuMaxUs = 0; // the bus thread's CPU time per slot
    double waitP99Us = 0, waitMaxUs = 0; // its wait for a CPU per slot
};

double percentile(const std::vector<double>& sorted, int percent)
{
    return sorted[std::min(sorted.size() - 1, sorted.size() * size_t(percent) / 100)];
}

Figures analyse(const std::vector<Stamp>& stamps)
{
    std::vector<double> durations;
    std::vector<double> cpu;
    std::vector<double> wait;
    qint64 lastWait = -1;
    double gap = 0;
    SteadyClock::time_point lastSoh{};
    qint64 lastCpu = -1;
    bool haveSoh = false;
    for (size_t i = 0; i < stamps.size(); ++i) {
        if (stamps[i].byte == '\x01') {
            if (haveSoh)
                durations.push_back(std::chrono::duration<double, std::milli>(stamps[i].at - lastSoh)
                                    .count());
            if (lastCpu >= 0 && stamps[i].busCpuNs >= lastCpu)
                cpu.push_back(double(stamps[i].busCpuNs - lastCpu) / 1000.0);
            lastCpu = stamps[i].busCpuNs;
            if (lastWait >= 0 && stamps[i].busWaitNs >= lastWait)
                wait.push_back(double(stamps[i].busWaitNs - lastWait) / 1000.0);
            lastWait = stamps[i].busWaitNs;
            lastSoh = stamps[i].at;
            haveSoh = true;
        } else if (i > 0) {
            gap = std::max(gap, std::chrono::duration<double, std::milli>(stamps[i].at -
                                                                          stamps[i - 1].at)
                                    .count());
        }
    }
    Figures f;
    if (durations.empty())
        return f;
    std::sort(durations.begin(), durations.end());
    f.count = int(durations.size());
    f.median = durations[durations.size() / 2] / idealSlotMs;
    f.p99 = percentile(durations, 99) / idealSlotMs;
    f.max = durations.back() / idealSlotMs;
    f.gap = gap / charMs;
    if (!cpu.empty()) {
        std::sort(cpu.begin(), cpu.end());
        f.cpuMedianUs = percentile(cpu, 50);
        f.cpuP99Us = percentile(cpu, 99);
        f.cpuMaxUs = cpu.back();
    }
    if (!wait.empty()) {
        std::sort(wait.begin(), wait.end());
        f.waitP99Us = percentile(wait, 99);
        f.waitMaxUs = wait.back();
    }
    return f;
}

void spinEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!t.hasExpired(ms))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Keeps the UI thread busy until `ms` have passed: print, return to the loop, print again.
void busyUi(int ms, const QString& text, const QString& pdf)
{
    QElapsedTimer t;
    t.start();
    while (!t.hasExpired(ms)) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QtDocumentPrinter::printText(printer, QStringLiteral("Address 05"),
                                     QStringLiteral("01-31-2024 10:00:00"), text);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

int runOnce(int argc, char** argv, int seconds, const BusDesign& design, bool realTime)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);

    NakPeer peer;
    SettingsStore().setValue(QStringLiteral("Ports/COM1"), peer.deviceName());
    // The ordinary designs turn the request off (on the UI thread it would
    // make the windows' thread real-time).
    SettingsStore().setValue(QStringLiteral("Bus/RealTime"), realTime);
    AnsweringPrompter prompter;
    SilentBeeper beeper;
    Clock clock;
    QtSerialPortAdapter port;
    Console console(EditionProfile::Full, prompter, port, beeper, clock, design);
    console.start();
    console.settingsWindow()->Option64->click();
    console.settingsWindow()->cmbOK_SR->click();

    QString text;
    while (text.size() < 5 * 1024 * 1024)
        text += QStringLiteral("12-13-2026 16:00:00 unit 07 pressure 4.2 bar, all well\r\n");
    const QString pdf = home.filePath(QStringLiteral("print.pdf"));

    const int ms = seconds * 1000;
    spinEvents(1000); // polling settles (and RealtimeKit answers)
    pid_t busTid = 0;
    console.busThread().runAndWait([&busTid] { busTid = ::gettid(); });
    peer.setBusThread(busTid);
    const int busPolicy = ::sched_getscheduler(busTid) & ~SCHED_RESET_ON_FORK;
    std::printf("BUS %s %s\n", busPolicy == SCHED_RR ? "real-time" : "ordinary",
                peer.realTime() ? "real-time" : "ordinary");
    peer.take();
    spinEvents(ms);
    Figures idle = analyse(peer.take());
    busyUi(ms, text, pdf);
    Figures busy = analyse(peer.take());
    std::atomic<bool> stop{false};
    std::vector<std::thread> hogs;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        hogs.emplace_back([&stop] {
            volatile unsigned long spin = 0;
            while (!stop)
                spin = spin + 1;
        });
    busyUi(ms, text, pdf);
    Figures hog = analyse(peer.take());
    stop = true;
    for (auto& h : hogs)
        h.join();

    for (const auto& [name, f] : {std::pair{"idle", idle}, std::pair{"busy", busy},
                                  std::pair{"busy+hog", hog}})
        std::printf("RESULT %s %d %.3f %.3f %.3f %.1f %.0f %.0f %.0f %.0f %.0f\n", name, f.count,
                    f.median, f.p99, f.max, f.gap, f.cpuMedianUs, f.cpuP99Us, f.cpuMaxUs, f.waitP99Us,
                    f.waitMaxUs);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
    bool child = false;
    bool realTime = false;
    BusDesign design;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--child")
            child = true;
        else if (std::string(argv[i]) == "--per-byte")
            design.wirePerByte = true;
        else if (std::string(argv[i]) == "--ui-thread")
            design.ownThread = false;
        else if (std::string(argv[i]) == "--real-time")
            realTime = true;
    }
    if (child)
        return runOnce(argc, argv, seconds, design, realTime);

    QCoreApplication app(argc, argv);
    std::printf("ideal slot %.3f ms, character time %.3f ms, phases of %d s, %u cores\n",
                idealSlotMs, charMs, seconds, std::thread::hardware_concurrency());
    std::printf("slot and gap as ratios to the ideal slot and the character time; cpu: the bus "
                "thread's CPU time per slot, wait: its time runnable but waiting for a CPU per "
                "slot, us\n");
    std::printf("%-9s %-26s %6s %7s %7s %7s %9s %8s %8s %8s %9s %9s\n", "phase", "design", "slots",
                "median", "p99", "max", "gap/char", "cpu med", "cpu p99", "cpu max", "wait p99",
                "wait max");
    QMap<QString, QStringList> rows;
    QStringList notes;
    struct Design {
        const char* name;
        bool perByte;
        bool onUiThread;
        bool realTime;
    };
    for (const Design& variant : {Design{"per byte, UI thread", true, true, false},
                                 Design{"one write, UI thread", false, true, false},
                                 Design{"bus thread, ordinary", false, false, false},
                                 Design{"bus thread, real-time", false, false, true}}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("--child"), QStringLiteral("--seconds"),
                              QString::number(seconds)};
        if (variant.perByte)
            arguments << QStringLiteral("--per-byte");
        if (variant.onUiThread)
            arguments << QStringLiteral("--ui-thread");
        if (variant.realTime)
            arguments << QStringLiteral("--real-time");
        run.start(QCoreApplication::applicationFilePath(), arguments);
        run.waitForFinished(-1);
        const QStringList lines = QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n');
        for (const QString& line : lines) {
            const QStringList f = line.split(' ', Qt::SkipEmptyParts);
            if (f.size() == 3 && f[0] == QLatin1String("BUS")) {
                if (variant.realTime && f[1] != QLatin1String("real-time"))
                    notes << QStringLiteral("the real-time bus thread was refused its priority here "
                                            "(see the journal): its row is an ordinary thread's");
                if (f[2] != QLatin1String("real-time"))
                    notes << QStringLiteral("the peer's reader could not run real-time: its stamps "
                                            "include its own wake-up delay");
            }
            if (f.size() == 12 && f[0] == QLatin1String("RESULT"))
                rows[f[1]] << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
                                  .arg(f[1], -9)
                                  .arg(QLatin1String(variant.name), -26)
                                  .arg(f[2], 6)
                                  .arg(f[3], 7)
                                  .arg(f[4], 7)
                                  .arg(f[5], 7)
                                  .arg(f[6], 9)
                                  .arg(f[7], 8)
                                  .arg(f[8], 8)
                                  .arg(f[9], 8)
                                  .arg(f[10], 9)
                                  .arg(f[11], 9);
        }
    }
    for (const char* phase : {"idle", "busy", "busy+hog"})
        for (const QString& row : rows.value(QLatin1String(phase)))
            std::printf("%s\n", qPrintable(row));
    notes.removeDuplicates();
    for (const QString& note : notes)
        std::printf("note: %s\n", qPrintable(note));
    return 0;
}
