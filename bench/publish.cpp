// What publishing the bus to an MQTT broker costs. Reply bytes of 64 units go
// through the real reply parser and daily log, and every line the log takes
// goes to the publisher as the bus core wires it, to a local mosquitto started
// here on a free loopback port, each line acknowledged by the broker (QoS 1).
// Publishing off, the same without the publisher.
//  - burst: the stream as fast as it goes; the line rate against the bus's,
//    the extra CPU per line with publishing on;
//  - paced: 10 s of lines at the bus's full line rate, publishing off then
//    on; the CPU of this process in both. Goal: publishing costs under 10% of
//    one core.
// The bus's full line rate: 19200 baud, 10 bits a character, all of it
// characters of 62-byte lines (60 characters and CR LF), no framing.

#include "support/BenchDoubles.h"
#include "support/BusReplyStream.h"
#include "support/MosquittoBroker.h"

#include "bus/BusCore.h"
#include "link/AppState.h"
#include "link/Clock.h"
#include "link/ModeResets.h"
#include "link/TransmitPump.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/ResponseParser.h"
#include "publish/MqttPublisher.h"
#include "publish/MqttSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr double busBytesPerSecond = 19200 / 10.0;
constexpr int lineBytes = 62;
constexpr double busLinesPerSecond = busBytesPerSecond / lineBytes;
constexpr int pacedSeconds = 10;

// User and system CPU of the whole process, all threads, in seconds.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system CPU of another process (the broker), in seconds; 0 when
// /proc does not say.
double otherCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces: utime and
    // stime are the 14th and 15th of the line, the 12th and 13th after it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong())
           / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The reply parser and the daily log as the bus core has them, without a
// serial line; with a publisher, every line the log takes is published as
// the core's publishing does it.
class Pipeline {
public:
    explicit Pipeline(MqttPublisher* publisher)
        : m_log(m_state, m_units, m_clock), m_pump(m_state, m_port),
          m_parser(m_state, m_units, m_port, m_log)
    {
        applyMainLoadValues(m_state, m_units);
        m_log.createLogFolders();
        m_pump.setReplyReceiver([this] { m_parser.receiveCharacter(); });
        QObject::connect(&m_log, &DailyLog::lineTaken, &m_log,
                         [this](const QByteArray&, const QByteArray&) { ++m_taken; });
        if (publisher) {
            QObject::connect(&m_log, &DailyLog::lineTaken, publisher,
                             [this, publisher](const QByteArray& address, const QByteArray& line) {
                                 publisher->publishLine(BusCore::unitOfAddress(address), m_clock.now(),
                                                        line);
                             });
        }
    }

    // Feeds `bytes`, the event loop getting its turn behind each frame as on
    // a real bus.
    void feed(const QByteArray& bytes)
    {
        m_port.play(bytes, [](qsizetype) { QCoreApplication::processEvents(); });
    }
    void sync() { m_log.syncWritten(); }
    qint64 taken() const { return m_taken; }

private:
    AppState m_state;
    UnitTable m_units;
    MemoryPort m_port;
    Clock m_clock;
    DailyLog m_log;
    TransmitPump m_pump;
    ResponseParser m_parser;
    qint64 m_taken = 0;
};

// CPU of the calling thread alone, in seconds.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Burst {
    qint64 lines = 0;
    double feedCpu = 0;     // the bus thread's CPU to take the stream in
    double seconds = 0;     // until the broker acknowledged every line
    double cpu = 0;
    double brokerCpu = 0;
};

// The whole stream as fast as it goes; with a publisher, until the broker has
// acknowledged every line. `acknowledged` follows the publisher's drained()
// count, which runs on from one burst to the next.
Burst burst(const QByteArray& stream, MqttPublisher* publisher, const quint64& acknowledged,
            qint64 brokerPid)
{
    Pipeline pipeline(publisher);
    const quint64 before = acknowledged;
    Burst result;
    const double brokerBefore = otherCpuSeconds(brokerPid);
    const double cpuBefore = processCpuSeconds();
    const double threadBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pipeline.feed(stream);
    pipeline.sync();
    result.feedCpu = threadCpuSeconds() - threadBefore;
    result.lines = pipeline.taken();
    while (publisher && acknowledged < before + quint64(result.lines) && wall.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    result.seconds = wall.nsecsElapsed() / 1e9;
    result.cpu = processCpuSeconds() - cpuBefore;
    result.brokerCpu = otherCpuSeconds(brokerPid) - brokerBefore;
    return result;
}

// The best of `runs` bursts, figure by figure: the machine's other work only
// ever adds.
Burst bestBurst(int runs, const QByteArray& stream, MqttPublisher* publisher,
                const quint64& acknowledged, qint64 brokerPid)
{
    Burst best;
    for (int run = 0; run < runs; ++run) {
        const Burst b = burst(stream, publisher, acknowledged, brokerPid);
        if (run == 0) {
            best = b;
            continue;
        }
        best.feedCpu = std::min(best.feedCpu, b.feedCpu);
        best.seconds = std::min(best.seconds, b.seconds);
        best.cpu = std::min(best.cpu, b.cpu);
        best.brokerCpu = std::min(best.brokerCpu, b.brokerCpu);
    }
    return best;
}

// The stream fed at the bus's full line rate for `seconds`, in the 100 ms
// ticks of a poll cycle, the log synced once a second; the CPU share of one
// core of this process, and the lines taken.
double paced(const QByteArray& stream, qint64 streamLines, MqttPublisher* publisher, qint64* lines)
{
    Pipeline pipeline(publisher);
    const double bytesPerSecond = busLinesPerSecond * static_cast<double>(stream.size())
                                  / static_cast<double>(streamLines);
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer clock;
    qsizetype fed = 0;
    qint64 lastSync = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qsizetype due = std::min<qsizetype>(
            stream.size(), static_cast<qsizetype>(clock.elapsed() / 1000.0 * bytesPerSecond));
        if (due > fed) {
            pipeline.feed(stream.mid(fed, due - fed));
            fed = due;
        }
        if (clock.elapsed() - lastSync >= 1000) {
            pipeline.sync();
            lastSync = clock.elapsed();
        }
        if (clock.elapsed() >= pacedSeconds * 1000)
            loop.quit();
    });
    const double cpu = processCpuSeconds();
    clock.start();
    tick.start(100);
    loop.exec();
    *lines = pipeline.taken();
    return (processCpuSeconds() - cpu) / (clock.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 4000;

    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto does not start (scripts/ensure-packages.sh installs it)\n");
        return 1;
    }

    int streamLines = 0;
    const QByteArray stream = busStream(rounds, &streamLines);

    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.clientId = QStringLiteral("bench-publish");
    settings.prefix = QStringLiteral("bench/desk/1");
    settings.queueLimit = 2 * streamLines + 1000; // room for a whole burst
    auto publisher = std::make_unique<MqttPublisher>(settings);
    QObject::connect(publisher.get(), &MqttPublisher::notice,
                     [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    quint64 dropped = 0;
    QObject::connect(publisher.get(), &MqttPublisher::messagesDropped,
                     [&dropped](quint64 count) { dropped += count; });
    quint64 acknowledged = 0;
    QObject::connect(publisher.get(), &MqttPublisher::drained,
                     [&acknowledged](quint64 count) { acknowledged = count; });
    bool connected = false;
    QObject::connect(publisher.get(), &MqttPublisher::connectionChanged,
                     [&](bool up) { connected = up; });
    publisher->start();
    QElapsedTimer wait;
    wait.start();
    while (!connected && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!connected) {
        std::fprintf(stderr, "the publisher did not connect\n");
        return 1;
    }

    std::printf("Reply parser + daily log + publisher to a local mosquitto (QoS 1, every line "
                "acknowledged)\n");
    std::printf("bus's full line rate: %.1f lines/s (19200 baud, 10 bits a character, %d-byte "
                "lines)\n", busLinesPerSecond, lineBytes);
    const qint64 brokerPid = broker.processId();
    constexpr int runs = 3;
    const Burst off = bestBurst(runs, stream, nullptr, acknowledged, brokerPid);
    const Burst on = bestBurst(runs, stream, publisher.get(), acknowledged, brokerPid);
    std::printf("burst of %lld reply bytes, best of %d runs:\n", static_cast<long long>(stream.size()),
                runs);
    const auto burstRow = [](const char* label, const Burst& b) {
        const double rate = static_cast<double>(b.lines) / b.seconds;
        std::printf("  %-15s %6lld lines in %6.3f s: %8.0f lines/s, %6.0f x the bus's; "
                    "CPU %5.1f us per line\n",
                    label, static_cast<long long>(b.lines), b.seconds, rate, rate / busLinesPerSecond,
                    b.cpu / static_cast<double>(b.lines) * 1e6);
    };
    burstRow("publishing off:", off);
    burstRow("publishing on:", on);
    const double extraPerLine = on.cpu / static_cast<double>(on.lines)
                                - off.cpu / static_cast<double>(off.lines);
    const double busThreadPerLine = on.feedCpu / static_cast<double>(on.lines)
                                    - off.feedCpu / static_cast<double>(off.lines);
    std::printf("  extra CPU per line with publishing on: %.1f us (all threads of this process), "
                "%.1f%% of one core at the bus's full line rate\n",
                extraPerLine * 1e6, extraPerLine * busLinesPerSecond * 100);
    std::printf("  of it on the bus thread (handing the line over): %.1f us; the broker: %.1f us "
                "per line\n",
                busThreadPerLine * 1e6, on.brokerCpu / static_cast<double>(on.lines) * 1e6);

    qint64 offLines = 0;
    qint64 onLines = 0;
    const double pacedOff = paced(stream, streamLines, nullptr, &offLines);
    const double pacedOn = paced(stream, streamLines, publisher.get(), &onLines);
    const double cost = pacedOn - pacedOff;
    std::printf("%d s at the bus's full line rate (%lld and %lld lines), CPU of this process:\n",
                pacedSeconds, static_cast<long long>(offLines), static_cast<long long>(onLines));
    std::printf("  publishing off: %.2f%% of one core; on: %.2f%%; publishing costs %.2f%% "
                "(goal: under 10%%): %s\n",
                pacedOff * 100, pacedOn * 100, cost * 100, cost < 0.10 ? "met" : "NOT met");
    if (dropped)
        std::printf("  %llu messages dropped for room (the queue was too small)\n",
                    static_cast<unsigned long long>(dropped));

    publisher.reset();
    return 0;
}
