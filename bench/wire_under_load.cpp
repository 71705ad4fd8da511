// Timing of the wire as the units see it, with the real console (wired as
// main() wires it, offscreen) polling a peer on a pseudo-terminal that answers
// every addressed enquiry with NAK. The peer stamps each byte as it arrives.
// Phases: idle; the UI thread kept busy (a 5 MB text printed to PDF over and
// over); the same with a CPU hog on every core.
// For each phase: slot (SOH to SOH) median, p99 and max as a ratio to the
// ideal slot (45 ms + the frame's wire time + two turnaround pauses), and the
// largest gap between two bytes of one frame as a ratio to one character time.
//
// Without arguments the program runs itself three times and prints the
// figures side by side: the former design (frames written one byte per send
// event on the UI thread: `--per-byte --ui-thread`, set in code as a BusDesign),
// frames in one write still on the UI thread, and the bus on its own thread
// (what the console runs). --seconds N sets the phase length.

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
};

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
                for (ssize_t i = 0; i < got; ++i)
                    m_stamps.push_back({now, buffer[i]});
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
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Stamp> m_stamps;
};

struct Figures {
    double median = 0, p99 = 0, max = 0, gap = 0;
    int count = 0;
};

Figures analyse(const std::vector<Stamp>& stamps)
{
    std::vector<double> durations;
    double gap = 0;
    SteadyClock::time_point lastSoh{};
    bool haveSoh = false;
    for (size_t i = 0; i < stamps.size(); ++i) {
        if (stamps[i].byte == '\x01') {
            if (haveSoh)
                durations.push_back(std::chrono::duration<double, std::milli>(stamps[i].at - lastSoh)
                                    .count());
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
    f.p99 = durations[std::min(durations.size() - 1, durations.size() * 99 / 100)] / idealSlotMs;
    f.max = durations.back() / idealSlotMs;
    f.gap = gap / charMs;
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

int runOnce(int argc, char** argv, int seconds, const BusDesign& design)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);

    NakPeer peer;
    SettingsStore().setValue(QStringLiteral("Ports/COM1"), peer.deviceName());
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
    spinEvents(1000); // polling settles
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
        std::printf("RESULT %s %d %.3f %.3f %.3f %.1f\n", name, f.count, f.median, f.p99, f.max,
                    f.gap);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
    bool child = false;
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
    }
    if (child)
        return runOnce(argc, argv, seconds, design);

    QCoreApplication app(argc, argv);
    std::printf("ideal slot %.3f ms, character time %.3f ms, phases of %d s\n", idealSlotMs,
                charMs, seconds);
    std::printf("%-9s %-22s %6s %7s %7s %7s %9s\n", "phase", "design", "slots", "median", "p99",
                "max", "gap/char");
    QMap<QString, QStringList> rows;
    struct Design {
        const char* name;
        bool perByte;
        bool onUiThread;
    };
    for (const Design& variant : {Design{"per byte, UI thread", true, true},
                                 Design{"one write, UI thread", false, true},
                                 Design{"one write, bus thread", false, false}}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("--child"), QStringLiteral("--seconds"),
                              QString::number(seconds)};
        if (variant.perByte)
            arguments << QStringLiteral("--per-byte");
        if (variant.onUiThread)
            arguments << QStringLiteral("--ui-thread");
        run.start(QCoreApplication::applicationFilePath(), arguments);
        run.waitForFinished(-1);
        const QStringList lines = QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n');
        for (const QString& line : lines) {
            const QStringList f = line.split(' ', Qt::SkipEmptyParts);
            if (f.size() == 7 && f[0] == QLatin1String("RESULT"))
                rows[f[1]] << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                  .arg(f[1], -9)
                                  .arg(QLatin1String(variant.name), -22)
                                  .arg(f[2], 6)
                                  .arg(f[3], 7)
                                  .arg(f[4], 7)
                                  .arg(f[5], 7)
                                  .arg(f[6], 9);
        }
    }
    for (const char* phase : {"idle", "busy", "busy+hog"})
        for (const QString& row : rows.value(QLatin1String(phase)))
            std::printf("%s\n", qPrintable(row));
    return 0;
}
