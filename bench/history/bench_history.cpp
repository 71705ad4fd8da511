// The site history's benchmark, in one run:
//  1. a site of 64 buses x 64 units played into mosquitto at the site's full
//     line rate, with tavrix-history writing SQLite: its CPU and memory;
//  2. the same history taking a burst the broker held for it as fast as it
//     can: its ingest rate against the full line rate;
//  3. 30 days of history made straight into SQLite and into PostgreSQL (the
//     writer's own batches), then the board's search (HistoryQuery) asked
//     mixed questions: p50/p99, and the database's size per million lines.
//
// The site's full line rate: a bus runs at 19200 baud, 8N1, 1,920 bytes a
// second; a reply that completes a line of about 40 characters takes with
// its enquiry and framing about 62 bytes on the wire, so a bus logs at most
// about 31 lines a second (the rate bench_board plays too); 64 buses
// 1,984 lines a second.
//
// Usage: bench_history [--lines N (1000000)] [--burst N (100000)] [--steady SECONDS (20)] [--no-postgres]

#include "support/MosquittoBroker.h"
#include "support/PostgresServer.h"

#include "history/HistoryAsk.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "history/HistoryStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int buses = 64;
constexpr int units = 64;
constexpr double linesPerBus = 31.0;
constexpr double siteLineRate = buses * linesPerBus;

const char* const words[] = {"BOILER", "PUMP", "VALVE", "DOOR", "FAN", "TEMP", "PRESSURE", "LEVEL", "ZONE",
                             "FIRE", "SMOKE", "HEATER", "CHILLER", "COMPRESSOR", "MOTOR", "SENSOR", "FEED",
                             "RETURN", "FLOW", "TANK", "GATE", "LIGHT", "POWER", "BATTERY"};
const char* const states[] = {"RUNNING", "STOPPED", "OPEN", "CLOSED", "HIGH", "LOW", "NORMAL", "FAULT", "OK",
                              "RESET", "ON", "OFF"};
// Words that come once in a few thousand lines: what an engineer looks for.
const char* const rare[] = {"SPRINKLER", "FLOOD", "EARTHFAULT", "OVERSPEED", "INTRUSION"};

QString lineText(std::mt19937& random)
{
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    QString text = QStringLiteral("%1 %2 %3 %4")
                       .arg(QLatin1String(words[pick(24)]))
                       .arg(pick(40) + 1)
                       .arg(QLatin1String(states[pick(12)]))
                       .arg(pick(1000));
    if (pick(4000) == 0)
        text += QLatin1Char(' ') + QLatin1String(rare[pick(5)]);
    return text;
}

QString busPrefix(int bus)
{
    return QStringLiteral("tavrix/bench/bus%1").arg(bus, 2, 10, QLatin1Char('0'));
}

struct ProcessSample {
    double cpuSeconds = 0;
    qint64 rssKb = 0;
    qint64 peakKb = 0;
};

ProcessSample sample(qint64 pid)
{
    ProcessSample s;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            s.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            if (line.startsWith("VmHWM:"))
                s.peakKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return s;
}

// The site's buses publishing through one libmosquitto client (QoS 1, as
// the buses do), on a thread of its own.
class Site {
public:
    explicit Site(int port)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new("bench-history-site", true, this);
        mosquitto_publish_callback_set(m_mosq, [](mosquitto*, void* self, int) {
            static_cast<Site*>(self)->m_acknowledged.fetch_add(1);
        });
        // No wait for acknowledgements between messages: the broker, not
        // this client, is to set the pace.
        mosquitto_max_inflight_messages_set(m_mosq, 0);
        mosquitto_connect(m_mosq, "127.0.0.1", port, 60);
        mosquitto_loop_start(m_mosq);
    }
    ~Site()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    void publish(const QByteArray& topic, const QByteArray& payload, bool retain = false)
    {
        while (mosquitto_publish(m_mosq, nullptr, topic.constData(), int(payload.size()), payload.constData(), 1,
                                 retain)
               == MOSQ_ERR_NOMEM)
            QThread::msleep(1);
    }
    void line(int bus, int unit, qint64 at, const QString& text)
    {
        const QByteArray topic = busPrefix(bus).toUtf8() + "/unit/" + QByteArray::number(unit).rightJustified(2, '0')
                                 + "/line";
        const QByteArray payload = "{\"unit\":" + QByteArray::number(unit) + ",\"time\":\""
                                   + QDateTime::fromMSecsSinceEpoch(at, Qt::UTC)
                                         .toString(Qt::ISODateWithMs)
                                         .toUtf8()
                                   + "\",\"text\":\"" + text.toUtf8() + "\"}";
        publish(topic, payload);
    }

    // Messages the broker has taken (QoS 1 acknowledged).
    qint64 acknowledged() const { return m_acknowledged.load(); }

private:
    mosquitto* m_mosq = nullptr;
    std::atomic<qint64> m_acknowledged{0};
};

qint64 scalar(HistoryStore& store, const QString& sql)
{
    QSqlQuery query(store.database());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

struct SearchFigures {
    double p50 = 0, p99 = 0, max = 0;
    double cpuP99 = 0; // this thread's processor time (SQLite's whole work; PostgreSQL's is the server's)
    double kindP99[6] = {};
    int failed = 0;
    int asked = 0;
};

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

const char* const kindNames[6] = {"a word, whole site", "a word, one bus", "two words, one unit",
                                  "a rare word", "a word, one night", "a word and a number"};

// Mixed questions as the board's page asks them, newest first, 20 a page.
SearchFigures searchFigures(const HistoryDatabase& where, qint64 from, qint64 to)
{
    SearchFigures figures;
    HistoryQuery query(where);
    QString error;
    if (!query.open(&error)) {
        std::printf("  the search cannot open the history: %s\n", qPrintable(error));
        figures.failed = 1;
        return figures;
    }
    std::mt19937 random(7);
    std::vector<double> ms;
    std::vector<double> cpu;
    std::vector<double> kinds[6];
    for (int i = 0; i < 300; ++i) {
        HistoryAsk ask;
        ask.kind = HistoryAsk::Kind::Search;
        ask.fromMs = from;
        ask.toMs = to;
        ask.limit = HistoryAsk::defaultSearchLimit;
        ask.context = HistoryAsk::defaultContext;
        const int bus = int(random() % buses);
        const int unit = int(random() % units);
        switch (i % 6) {
        case 0: // a common word, the whole site, 30 days
            ask.words = {QString::fromLatin1(words[random() % 24]).toLower()};
            break;
        case 1: // a word on one bus
            ask.words = {QString::fromLatin1(words[random() % 24]).toLower()};
            ask.bus = busPrefix(bus);
            break;
        case 2: // two words on one unit
            ask.words = {QString::fromLatin1(words[random() % 24]).toLower(),
                         QString::fromLatin1(states[random() % 12]).toLower()};
            ask.bus = busPrefix(bus);
            ask.unit = unit;
            break;
        case 3: // a rare word, the whole site
            ask.words = {QString::fromLatin1(rare[random() % 5]).toLower()};
            break;
        case 4: { // a word in one night
            ask.words = {QString::fromLatin1(words[random() % 24]).toLower()};
            const qint64 day = from + qint64(random() % 29) * 86400000;
            ask.fromMs = day + 20 * 3600000LL;
            ask.toMs = day + 30 * 3600000LL;
            break;
        }
        default: // a word with a number, as someone types "pump 12"
            ask.words = {QString::fromLatin1(words[random() % 24]).toLower(), QString::number(random() % 40 + 1)};
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        const HistoryQuery::Answer answer = query.answer(ask);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
        kinds[i % 6].push_back(ms.back());
        if (answer.status != 200)
            ++figures.failed;
    }
    figures.asked = int(ms.size());
    figures.p50 = percentile(ms, 0.5);
    figures.p99 = percentile(ms, 0.99);
    figures.max = percentile(ms, 1.0);
    figures.cpuP99 = percentile(cpu, 0.99);
    for (int k = 0; k < 6; ++k)
        figures.kindP99[k] = percentile(kinds[k], 0.99);
    return figures;
}

double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// `lines` lines over 30 days into the history, through the writer's batches.
// `rate`: lines a second of the clock; `cpuRate`: a second of this process's
// processor time (the machine may be shared: that is what one free core does).
bool fill(HistoryStore& store, qint64 lines, qint64 from, double* rate, double* cpuRate)
{
    const double cpuStart = processCpuSeconds();
    std::mt19937 random(1);
    const qint64 span = 30LL * 86400000;
    QElapsedTimer clock;
    clock.start();
    HistoryStore::Batch batch;
    QString error;
    for (qint64 i = 0; i < lines; ++i) {
        const qint64 at = from + span * i / lines;
        batch.lines.push_back({busPrefix(int(random() % buses)), int(random() % units), at, 0, lineText(random)});
        if (batch.lines.size() == 10000 || i + 1 == lines) {
            if (!store.write(batch, &error)) {
                std::printf("  the history refused: %s\n", qPrintable(error));
                return false;
            }
            batch = HistoryStore::Batch();
        }
    }
    *rate = double(lines) / (double(clock.elapsed()) / 1000.0);
    *cpuRate = double(lines) / (processCpuSeconds() - cpuStart);
    return true;
}

void thirtyDays(const char* name, const HistoryDatabase& where, qint64 lines)
{
    HistoryStore store(QStringLiteral("fill-") + QLatin1String(name));
    QString error;
    if (!store.open(where, &error)) {
        std::printf("%s: cannot open: %s\n", name, qPrintable(error));
        return;
    }
    const qint64 to = QDateTime::currentMSecsSinceEpoch();
    const qint64 from = to - 30LL * 86400000;
    double rate = 0;
    double cpuRate = 0;
    const qint64 emptySize = store.sizeBytes();
    if (!fill(store, lines, from, &rate, &cpuRate))
        return;
    if (store.dialect() == HistorySchema::Dialect::SQLite)
        scalar(store, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    else
        scalar(store, QStringLiteral("VACUUM ANALYZE lines"));
    const qint64 size = store.sizeBytes() - emptySize;
    store.close();
    const SearchFigures search = searchFigures(where, from, to + 1);
    std::printf("%s, 30 days, %s lines (%.0f a day, 64 buses x 64 units):\n", name,
                qPrintable(QString::number(lines)), double(lines) / 30.0);
    std::printf("  filled at %.0f lines/s (the writer's batches, no broker): %.1f x the full line rate; "
                "%.0f lines per second of the writer's processor time (%.1f x)%s\n",
                rate, rate / siteLineRate, cpuRate, cpuRate / siteLineRate,
                store.dialect() == HistorySchema::Dialect::PostgreSQL ? ", the server's own not counted" : "");
    std::printf("  size: %.0f MB per million lines (lines, their indexes and word index)\n",
                double(size) / 1e6 / (double(lines) / 1e6));
    std::printf("  search (HistoryQuery, 20 a page with 2 lines of context, %d mixed questions): "
                "p50 %.1f ms, p99 %.1f ms, max %.1f ms%s\n",
                search.asked, search.p50, search.p99, search.max,
                search.failed ? qPrintable(QStringLiteral(", %1 not answered").arg(search.failed)) : "");
    if (store.dialect() == HistorySchema::Dialect::SQLite)
        std::printf("    p99 of the processor time it took: %.1f ms (the rest is waiting for a core)\n", search.cpuP99);
    std::printf("    p99 by question:");
    for (int k = 0; k < 6; ++k)
        std::printf("%s %s %.0f ms", k ? "," : "", kindNames[k], search.kindP99[k]);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto option = [&arguments](const char* name, qint64 fallback) {
        const qsizetype at = arguments.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toLongLong() : fallback;
    };
    const qint64 lines = option("--lines", 1000000);
    const qint64 burst = option("--burst", 100000);
    const int steadySeconds = int(option("--steady", 20));
    const bool postgres = !arguments.contains(QStringLiteral("--no-postgres"));
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tavrix-history");
    std::printf("The site: %d buses x %d units, %.0f lines/s per bus: the full line rate is %.0f lines/s\n", buses,
                units, linesPerBus, siteLineRate);
    const auto load = [] {
        QFile file(QStringLiteral("/proc/loadavg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
    };
    std::printf("Load average at the start: %s on %d cores\n", load().constData(), QThread::idealThreadCount());

    // 1 and 2: through the broker into tavrix-history (SQLite).
    QTemporaryDir dir;
    {
        // Room for the burst: the broker keeps what the history has not taken yet.
        MosquittoBroker broker(false, "max_queued_messages 0\nmax_inflight_messages 0\n");
        if (!broker.start()) {
            std::printf("mosquitto did not start\n");
            return 1;
        }
        const QString settings = dir.filePath(QStringLiteral("Tavrix.conf"));
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        file.write("[Mqtt]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.port()) + "\n");
        file.close();
        const QString database = dir.filePath(QStringLiteral("ingest.sqlite"));
        QProcess history;
        history.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        history.start(program, {QStringLiteral("--config"), settings, QStringLiteral("--database"), database});
        if (!history.waitForStarted()) {
            std::printf("cannot start %s\n", qPrintable(program));
            return 1;
        }
        (void)QTest::qWaitFor([&] { return QFile::exists(database); }, 10000);
        HistoryStore reader(QStringLiteral("reader"));
        HistoryDatabase where;
        QString error;
        HistoryDatabase::parse(database, QString(), &where, &error);
        if (!reader.open(where, &error)) {
            std::printf("cannot read the history: %s\n", qPrintable(error));
            return 1;
        }
        Site site(broker.port());
        for (int bus = 0; bus < buses; ++bus)
            site.publish(busPrefix(bus).toUtf8() + "/status", "online", true);
        (void)QTest::qWaitFor([&] { return scalar(reader, QStringLiteral("SELECT count(*) FROM bus_status")) == buses; },
                        20000);

        // 1: the full line rate, with states every 10 s per unit and a journal line per bus now and then.
        std::mt19937 random(3);
        const ProcessSample before = sample(history.processId());
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        qint64 states = 0;
        while (clock.elapsed() < steadySeconds * 1000) {
            const qint64 due = qint64(siteLineRate * double(clock.elapsed()) / 1000.0);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (; sent < due; ++sent)
                site.line(int(sent % buses), int(random() % units), now, lineText(random));
            const qint64 statesDue = qint64(buses * units / 10.0 * double(clock.elapsed()) / 1000.0);
            for (; states < statesDue; ++states) {
                const int bus = int(states % buses);
                const int unit = int((states / buses) % units);
                const bool lost = random() % 50 == 0; // now and then a unit is lost
                site.publish(busPrefix(bus).toUtf8() + "/unit/" + QByteArray::number(unit).rightJustified(2, '0')
                                 + "/state",
                             "{\"unit\":" + QByteArray::number(unit) + ",\"lamp\":\"" + (lost ? "red" : "green")
                                 + "\",\"alarm\":false,\"lost\":" + (lost ? "true" : "false")
                                 + ",\"lastAnswer\":null,\"counters\":{\"answers\":" + QByteArray::number(states)
                                 + ",\"misses\":0}}",
                             true);
                if (states % 100 == 0)
                    site.publish(busPrefix(bus).toUtf8() + "/journal",
                                 QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")).toUtf8()
                                     + " Address " + QByteArray::number(unit).rightJustified(2, '0') + " lost");
            }
            QTest::qWait(10);
        }
        const ProcessSample after = sample(history.processId());
        (void)QTest::qWaitFor([&] { return scalar(reader, QStringLiteral("SELECT count(*) FROM lines")) >= sent; }, 30000);
        const double elapsed = double(clock.elapsed()) / 1000.0;
        std::printf("At the full line rate for %d s (%s lines, %s unit states, through mosquitto):\n", steadySeconds,
                    qPrintable(QString::number(sent)), qPrintable(QString::number(states)));
        const double steadyCpu = after.cpuSeconds - before.cpuSeconds;
        std::printf("  tavrix-history: %.1f %% of a core, %.1f MB resident (peak %.1f MB); every line stored: %s\n"
                    "  (%.0f lines per second of its processor time: %.1f x the full line rate on one free core)\n",
                    100.0 * steadyCpu / double(steadySeconds), double(after.rssKb) / 1024.0,
                    double(after.peakKb) / 1024.0,
                    scalar(reader, QStringLiteral("SELECT count(*) FROM lines")) == sent ? "yes" : "NO",
                    double(sent) / steadyCpu, double(sent) / steadyCpu / siteLineRate);
        Q_UNUSED(elapsed)

        // 2: the history's ingest rate at saturation. It is stopped (SIGSTOP)
        // while the burst goes into the broker, which keeps it for the
        // history; then it runs on and takes it all as fast as it can. (The
        // pause stays well within the connection's keep-alive of 30 s.)
        const qint64 stored = scalar(reader, QStringLiteral("SELECT count(*) FROM lines"));
        ::kill(pid_t(history.processId()), SIGSTOP);
        clock.restart();
        const qint64 acknowledgedBefore = site.acknowledged();
        const qint64 base = QDateTime::currentMSecsSinceEpoch();
        qint64 burstSent = 0;
        for (; burstSent < burst && clock.elapsed() < 15000; ++burstSent)
            site.line(int(burstSent % buses), int((burstSent / buses) % units), base + burstSent, lineText(random));
        const bool taken = QTest::qWaitFor(
            [&] { return site.acknowledged() - acknowledgedBefore >= burstSent + 0; }, 25000 - int(clock.elapsed()));
        const double publishSeconds = double(clock.elapsed()) / 1000.0;
        const ProcessSample burstBefore = sample(history.processId());
        ::kill(pid_t(history.processId()), SIGCONT);
        clock.restart();
        const bool all = QTest::qWaitFor(
            [&] { return scalar(reader, QStringLiteral("SELECT count(*) FROM lines")) >= stored + burstSent; }, 120000);
        const double seconds = double(clock.elapsed()) / 1000.0;
        const ProcessSample burstAfter = sample(history.processId());
        const qint64 got = scalar(reader, QStringLiteral("SELECT count(*) FROM lines")) - stored;
        std::printf("A burst of %s lines held by the broker (published in %.1f s%s), then taken at once:\n",
                    qPrintable(QString::number(burstSent)), publishSeconds, taken ? "" : ", NOT ALL acknowledged");
        const double burstCpu = burstAfter.cpuSeconds - burstBefore.cpuSeconds;
        std::printf("  stored in %.1f s: %.0f lines/s, %.1f x the full line rate%s; %.0f %% of a core, peak %.1f MB\n"
                    "  (%.0f lines per second of tavrix-history's processor time: %.1f x the full line rate "
                    "on one free core)\n",
                    seconds, double(got) / seconds, double(got) / seconds / siteLineRate, all ? "" : " (NOT ALL)",
                    100.0 * burstCpu / seconds, double(burstAfter.peakKb) / 1024.0, double(got) / burstCpu,
                    double(got) / burstCpu / siteLineRate);
        history.terminate();
        history.waitForFinished(20000);
    }

    // 3: 30 days.
    {
        HistoryDatabase where;
        QString error;
        HistoryDatabase::parse(dir.filePath(QStringLiteral("days.sqlite")), QString(), &where, &error);
        thirtyDays("SQLite", where, lines);
    }
    if (postgres) {
        PostgresServer server;
        QString why;
        if (!server.start(&why)) {
            std::printf("PostgreSQL: not measured: %s\n", qPrintable(why));
            return 0;
        }
        HistoryDatabase where;
        QString error;
        if (!HistoryDatabase::parse(server.url(), server.passwordFile(), &where, &error)) {
            std::printf("PostgreSQL: %s\n", qPrintable(error));
            return 1;
        }
        thirtyDays("PostgreSQL", where, lines);
    }
    std::printf("Load average at the end: %s\n", load().constData());
    return 0;
}
