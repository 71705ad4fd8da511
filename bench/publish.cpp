// What publishing the bus to an MQTT broker costs: logged lines through the
// publisher to a local mosquitto (started here on a free loopback port), with
// every message acknowledged by the broker.
//  - the rate the publisher sustains, against the bus's line rate
//    (19200 baud, 10 bits per character: 1,920 bytes/s, 62-byte lines);
//  - the extra CPU of this process per line against publishing off;
//  - the CPU of this process over 10 s of lines at the bus's full rate, with
//    publishing on and off. Goal: under 10% of one core.

#include "publish/MqttPublisher.h"
#include "publish/MqttSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

constexpr double busBytesPerSecond = 19200 / 10.0;
constexpr int lineBytes = 62; // 60 characters and CR LF
constexpr double busLinesPerSecond = busBytesPerSecond / lineBytes;

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// User and system CPU of the whole process, all threads, in seconds.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray lineText(qint64 n)
{
    QByteArray line = QByteArray::number(n).rightJustified(8, '0')
                      + " 12:34:56 Zone 07 door contact open, sensor \xe9tat ok";
    return line.leftJustified(60, '.');
}

// Lines handed to `sink` as fast as it takes them; the CPU seconds spent.
template <typename Sink>
double burst(int lines, Sink sink)
{
    const double cpu = processCpuSeconds();
    for (int i = 0; i < lines; ++i)
        sink(i, lineText(i));
    return processCpuSeconds() - cpu;
}

// Lines at the bus's rate, in the batches a poll cycle completes them in
// (a 100 ms tick), for `seconds`; the CPU share of one core.
template <typename Sink>
double paced(int seconds, Sink sink)
{
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer clock;
    qint64 sent = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 due = static_cast<qint64>(clock.elapsed() / 1000.0 * busLinesPerSecond);
        for (; sent < due; ++sent)
            sink(static_cast<int>(sent), lineText(sent));
        if (clock.elapsed() >= seconds * 1000)
            loop.quit();
    });
    const double cpu = processCpuSeconds();
    clock.start();
    tick.start(100);
    loop.exec();
    return (processCpuSeconds() - cpu) / (clock.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    QTemporaryDir dir;
    const int port = freeLoopbackPort();
    QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write("listener " + QByteArray::number(port) + " 127.0.0.1\nallow_anonymous true\n"
                 "persistence false\n");
    config.close();
    QProcess broker;
    broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config.fileName()});
    if (!broker.waitForStarted()) {
        std::fprintf(stderr, "mosquitto does not start (scripts/ensure-packages.sh installs it)\n");
        return 1;
    }
    QThread::msleep(300);

    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.clientId = QStringLiteral("bench-publish");
    settings.prefix = QStringLiteral("bench/desk/1");
    settings.queueLimit = lines + 10;
    auto publisher = std::make_unique<MqttPublisher>(settings);
    QObject::connect(publisher.get(), &MqttPublisher::notice,
                     [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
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

    const QDateTime time = QDateTime::currentDateTime();
    volatile qsizetype offSink = 0;
    const auto off = [&](int, const QByteArray& text) { offSink = offSink + text.size(); };
    const auto on = [&](int, const QByteArray& text) { publisher->publishLine(1, time, text); };

    // Burst: everything handed over, then until the broker acknowledged all.
    const double offCpu = burst(lines, off);
    bool drained = false;
    QObject::connect(publisher.get(), &MqttPublisher::drained,
                     [&](quint64 acknowledged) { drained = acknowledged >= quint64(lines); });
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    burst(lines, on);
    const double handOver = wall.nsecsElapsed() / 1e9;
    while (!drained)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double onCpu = processCpuSeconds() - cpuBefore;
    const double rate = lines / seconds;

    std::printf("Lines through the publisher to a local mosquitto, each acknowledged (QoS 1)\n");
    std::printf("  %d lines in %.2f s: %.0f lines/s, %.0f times the bus's %.1f lines/s\n", lines, seconds,
                rate, rate / busLinesPerSecond, busLinesPerSecond);
    std::printf("  caller's cost to hand a line over: %.2f us\n", handOver / lines * 1e6);
    const double extraPerLine = (onCpu - offCpu) / lines;
    std::printf("  extra CPU per line against publishing off: %.1f us (all threads of this process)\n",
                extraPerLine * 1e6);
    std::printf("  so at the bus's full rate: %.3f%% of one core\n",
                extraPerLine * busLinesPerSecond * 100);

    const double pacedOff = paced(10, off);
    const double pacedOn = paced(10, on);
    std::printf("10 s at the bus's full rate (%.1f lines/s), CPU of this process:\n", busLinesPerSecond);
    std::printf("  publishing off: %.2f%% of one core; on: %.2f%% (goal: under 10%%)\n", pacedOff * 100,
                pacedOn * 100);

    publisher.reset();
    broker.terminate();
    broker.waitForFinished();
    return 0;
}
