/*
 * Checks that the bus thread asks for real-time round-robin scheduling when polling starts, falls
 * back when refused, and is demoted after running without a pause. main() runs the tests normally,
 * but with the probe variable set the same executable becomes the probe. runProbe builds BusCore
 * on a BusThread with a fake port, starts polling and prints "key value" lines. runProbeAs
 * launches that probe as the current user, under prlimit or under setpriv, with its own config,
 * data and D-Bus addresses, and parses the lines into a ProbeResult for the cases to compare.
 * settingReadsTrueAndFalse checks the RealTime setting's parsing directly, without a probe.
 */
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/PrivateSystemBus.h"
#include "support/RecordingBeeper.h"

#include "bus/BusCore.h"
#include "bus/BusThread.h"
#include "bus/RealTimeGuard.h"
#include "bus/RealTimeRequest.h"
#include "link/SettingsStore.h"
#include "monitor/Journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QMetaEnum>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

// The bus thread asks for real-time scheduling when polling starts, and only
// for itself. Each case runs the bus in a process of its own (the probe
// below), as the user and with the rights the row gives it: setpriv to
// nobody, root without CAP_SYS_NICE, a lowered RLIMIT_RTPRIO. The probe
// prints what it saw; the test reads it. No timing is asserted here: the
// wire's timing is bench_wire_under_load's.

namespace {

// Set in the child's environment by runProbeAs; its value is the mode, "once" or "spin".
const char* const probeVariable = "TAVRIX_REALTIME_PROBE";

QString policyName(int policy)
{
    // SCHED_RESET_ON_FORK is a flag bit that can be or'ed into the policy; masking it off leaves
    // the policy itself. An unknown policy is printed as its number.
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_RR:
        return QStringLiteral("rr");
    case SCHED_FIFO:
        return QStringLiteral("fifo");
    case SCHED_OTHER:
        return QStringLiteral("other");
    default:
        return QString::number(policy);
    }
}

QString threadPolicy(pid_t tid)
{
    // With 0 it reads the calling thread; given a gettid() id it reads that thread alone, since
    // Linux schedules each thread by its id.
    return policyName(::sched_getscheduler(tid));
}

// The probe: the bus built on its own thread as the console builds it, polling
// started; prints the request's outcome, the threads' policies and the journal.
// TAVRIX_REALTIME_PROBE=spin also keeps the bus thread busy without a pause.
int runProbe(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool spin = qgetenv(probeVariable) == "spin";
    FakeSerialPort port;
    // A thread of the port's that times the wire: it gets the bus's priority.
    std::atomic<pid_t> timingTid{0};
    std::atomic<bool> timingStop{false};
    // The thread only sleeps; it stands for a port thread whose policy must follow the bus's.
    std::thread timing([&] {
        timingTid = ::gettid();
        while (!timingStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Waits until the thread has published its id, so the port is given a real one.
    while (timingTid == 0)
        std::this_thread::yield();
    port.timingThreadIds = {qint64(timingTid)};
    RecordingBeeper beeper;
    FakeClock clock;
    BusThread busThread;
    std::unique_ptr<BusCore> core;
    // The port moves to the bus thread before the core is built there, so both live on the thread
    // whose priority changes.
    port.moveToThread(busThread.thread());
    busThread.runAndWait([&] { core = std::make_unique<BusCore>(port, beeper, clock); });
    QStringList journal;
    // With app as context, lines emitted on the bus thread are queued to the main thread, so
    // journal is only touched here.
    QObject::connect(core.get(), &BusCore::journalLine, &app,
                     [&](const QByteArray& line) { journal << QString::fromLatin1(line); });

    // Polling starts on the bus thread; the answer may come at once or later
    // (RealtimeKit's), and is heard here either way.
    bool settled = false;
    pid_t busTid = 0;
    busThread.runAndWait([&] {
        core->mainLoad();
        busTid = ::gettid();
        // Either decided already at start, or decided later and announced by settled.
        if (core->realTime()->outcome() != RealTimeRequest::Outcome::Asking)
            settled = true;
        else
            QObject::connect(core->realTime(), &RealTimeRequest::settled, &app,
                             [&] { settled = true; });
    });
    QElapsedTimer waiting;
    waiting.start();
    // Waits up to 15 s for the answer, waking at least every 100 ms.
    while (!settled && !waiting.hasExpired(15000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // The journal's lines so far, queued to this thread, are all here.
    QCoreApplication::sendPostedEvents();

    // A thread the bus thread starts now (a log syncer, say) is ordinary.
    QString startedPolicy;
    busThread.runAndWait([&] {
        // threadPolicy(0) runs on the new thread and reads its own policy.
        std::thread started([&] { startedPolicy = threadPolicy(0); });
        started.join();
    });

    if (spin) {
        // A fault that never returns to the event loop: the guard must end
        // its real-time priority, and the journal says so.
        const int linesBefore = int(journal.size());
        // Read before the spin, so the code below knows whether a demotion line must come.
        const bool wasRealTime = RealTimeGuard::isRealTime(busTid);
        // Posted to the bus thread and returning at once; the bus thread then busy-loops for 500
        // ms without going back to its event loop. volatile keeps the loop from being optimised
        // away.
        QMetaObject::invokeMethod(busThread.context(), [] {
            QElapsedTimer running;
            running.start();
            volatile unsigned long count = 0;
            while (!running.hasExpired(500))
                count = count + 1;
        });
        if (wasRealTime) {
            // The journal's line comes within a second of the limit.
            QElapsedTimer waited;
            waited.start();
            // Waits up to 10 s for one new journal line.
            while (journal.size() == linesBefore && !waited.hasExpired(10000))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        } else {
            // No real-time priority means no line to wait for; an empty call queued behind the
            // spin returns only once the spin has finished.
            busThread.runAndWait([] {}); // the spin is over
            QCoreApplication::sendPostedEvents();
        }
    }

    RealTimeRequest::Outcome outcome{};
    // Read on the bus thread, where the request lives.
    busThread.runAndWait([&] { outcome = core->realTime()->outcome(); });
    // Each line is "key value"; runProbeAs splits at the first space.
    std::printf("outcome %s\n",
                QMetaEnum::fromType<RealTimeRequest::Outcome>().valueToKey(int(outcome)));
    std::printf("bus %s\n", qPrintable(threadPolicy(busTid)));
    // Zero-initialised, so if the read fails priority 0 is printed.
    sched_param param{};
    ::sched_getparam(busTid, &param);
    std::printf("priority %d\n", param.sched_priority);
    std::printf("started %s\n", qPrintable(startedPolicy));
    std::printf("timing %s\n", qPrintable(threadPolicy(timingTid)));
    std::printf("main %s\n", qPrintable(threadPolicy(0)));
    for (const QString& line : journal)
        std::printf("journal %s\n", qPrintable(line));
    // The core is destroyed on its own thread, and the port is moved back before the bus thread
    // goes away.
    busThread.runAndWait([&] {
        core.reset();
        port.moveToThread(app.thread());
    });
    timingStop = true;
    timing.join();
    return 0;
}

// Whether this user may set a thread to round-robin at the bus's priority.
bool mayUseRoundRobin()
{
    bool allowed = false;
    // Tried on a throwaway thread, so no thread of the test process keeps the policy; it ends with
    // the thread.
    std::thread trial([&] {
        sched_param param{};
        param.sched_priority = RealTimeRequest::priority;
        allowed = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) == 0;
    });
    trial.join();
    return allowed;
}

// What one probe printed, one field per key.
struct ProbeResult {
    // Stays empty when the probe printed no outcome line; output then shows whatever it did print.
    QString outcome;
    QString busPolicy;
    // -1 marks that no priority line came.
    int priority = -1;
    QString startedPolicy;
    QString timingPolicy;
    QString mainPolicy;
    QStringList journal; // the events, without their time
    QString output;
};

} // namespace

class TestBusRealTime : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void asksForRealTimeAndFallsBack_data();
    void asksForRealTimeAndFallsBack();
    void aBusThatNeverPausesLosesItsPriority_data();
    void aBusThatNeverPausesLosesItsPriority();
    void settingReadsTrueAndFalse_data();
    void settingReadsTrueAndFalse();

private:
    // CurrentUser runs the probe unchanged; the other two run it with RLIMIT_RTPRIO at 0, Nobody
    // also under setpriv when the test is root.
    enum class Who { CurrentUser, Nobody, RootWithoutNice };
    // None points the system bus at a socket that does not exist; RealtimeKit points it at the
    // private bus from initTestCase.
    enum class Bus { None, RealtimeKit };
    ProbeResult runProbeAs(Who who, Bus bus, const QString& setting, const QByteArray& mode);
    static bool isRoot() { return ::geteuid() == 0; }

    std::unique_ptr<PrivateSystemBus> m_systemBus;
    QString m_systemBusProblem;
};

void TestBusRealTime::initTestCase()
{
    // The private system bus starts only for root; otherwise its reason is kept for the skip
    // message.
    if (isRoot()) {
        m_systemBus = std::make_unique<PrivateSystemBus>();
        if (!m_systemBus->start()) {
            m_systemBusProblem = m_systemBus->error();
            m_systemBus.reset();
        }
    } else {
        m_systemBusProblem = QStringLiteral("RealtimeKit and polkit start as root");
    }
}

ProbeResult TestBusRealTime::runProbeAs(Who who, Bus bus, const QString& setting,
                                        const QByteArray& mode)
{
    ProbeResult result;
    // A fresh home per probe: config, data and the missing socket path all live under it.
    QTemporaryDir home;
    if (!home.isValid())
        return result;
    // Another user writes its journal here.
    QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    QDir(home.path()).mkpath(QStringLiteral("config/Tavrix"));
    QFile settings(home.filePath(QStringLiteral("config/Tavrix/Tavrix.conf")));
    if (!settings.open(QIODevice::WriteOnly))
        return result;
    // A null setting leaves the file empty, so the key is absent.
    if (!setting.isNull())
        settings.write("[Bus]\nRealTime=" + setting.toUtf8() + "\n");
    settings.close();
    QDir(home.path()).mkpath(QStringLiteral("data"));
    // data gets the same open permissions as home.
    QFile::setPermissions(home.filePath(QStringLiteral("data")),
                          QFile::permissions(home.path()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), QString::fromLatin1(mode));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("HOME"), home.path());
    // With no runtime directory and the session bus pointed at a missing socket, the probe has no
    // session bus.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       bus == Bus::RealtimeKit && m_systemBus
                           ? m_systemBus->address()
                           : QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));

    // A lowered RLIMIT_RTPRIO, and for root no CAP_SYS_NICE (which outranks it).
    QStringList command{QStringLiteral("prlimit"), QStringLiteral("--rtprio=0:0"), QStringLiteral("--"),
                        QCoreApplication::applicationFilePath()};
    switch (who) {
    case Who::CurrentUser:
        // The probe alone, with the user's own limits.
        command = QStringList{QCoreApplication::applicationFilePath()};
        break;
    case Who::Nobody:
        // setpriv can change the user only for root, so a non-root Nobody gets just the lowered
        // limit.
        if (isRoot())
            command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                                  QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-all")} +
                      command;
        break;
    case Who::RootWithoutNice:
        // Drops CAP_SYS_NICE from the inheritable and bounding sets; prlimit then lowers the limit
        // as well.
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-sys_nice"),
                              QStringLiteral("--bounding-set=-sys_nice")} +
                  command;
        break;
    }
    const QString program = command.takeFirst();
    const QStringList& arguments = command;
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setWorkingDirectory(home.path());
    // The probe's stderr goes straight to the test's; only stdout is parsed.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(program, arguments);
    // Up to 60 s, then killed; whatever it printed before is still parsed.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    for (const QString& line : result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        const QString value = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("outcome"))
            result.outcome = value;
        else if (key == QLatin1String("bus"))
            result.busPolicy = value;
        else if (key == QLatin1String("priority"))
            result.priority = value.toInt();
        else if (key == QLatin1String("started"))
            result.startedPolicy = value;
        else if (key == QLatin1String("timing"))
            result.timingPolicy = value;
        else if (key == QLatin1String("main"))
            result.mainPolicy = value;
        else if (key == QLatin1String("journal"))
            result.journal << value.section(QLatin1Char(' '), 1); // after "hh:mm:ss"
    }
    return result;
}

void TestBusRealTime::asksForRealTimeAndFallsBack_data()
{
    QTest::addColumn<int>("who");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("journalLine"); // how the outcome's line starts

    // The expected start of the outcome's journal line for each result.
    const QString refused = RealTimeRequest::refusedLine();
    const QString granted = QStringLiteral("The bus runs at real-time priority %1 (round-robin")
                                .arg(RealTimeRequest::priority);
    // Run as it is: whatever the kernel allows this user.
    const bool allowed = mayUseRoundRobin();
    QTest::newRow("current user") << int(Who::CurrentUser) << int(Bus::None) << QString()
                                  << (allowed ? "Direct" : "Refused")
                                  << (allowed ? granted + QLatin1Char(')') : refused);
    QTest::newRow("current user, RealTime=true")
        << int(Who::CurrentUser) << int(Bus::None) << QStringLiteral("true")
        << (allowed ? "Direct" : "Refused") << (allowed ? granted + QLatin1Char(')') : refused);
    QTest::newRow("no right, no system bus")
        << int(Who::Nobody) << int(Bus::None) << QString() << "Refused" << refused;
    // polkit grants nobody outside a desktop session: RealtimeKit refuses.
    QTest::newRow("no right, RealtimeKit refuses (root)")
        << int(Who::Nobody) << int(Bus::RealtimeKit) << QString() << "Refused"
        << refused + QStringLiteral(" (real-time scheduling: Operation not permitted; RealtimeKit: ");
    // Root without CAP_SYS_NICE may not set it, but polkit authorises root.
    QTest::newRow("RealtimeKit grants it (root)")
        << int(Who::RootWithoutNice) << int(Bus::RealtimeKit) << QString() << "RealtimeKit"
        << granted + QStringLiteral(", through RealtimeKit)");
    QTest::newRow("turned off") << int(Who::CurrentUser) << int(Bus::None)
                                << QStringLiteral("false") << "TurnedOff"
                                << QStringLiteral("The bus runs at normal priority: [Bus] RealTime is false");
    // "off" reads as false, as the settingReadsTrueAndFalse off row shows.
    QTest::newRow("turned off, RealtimeKit there (root)")
        << int(Who::RootWithoutNice) << int(Bus::RealtimeKit) << QStringLiteral("off") << "TurnedOff"
        << QStringLiteral("The bus runs at normal priority: [Bus] RealTime is false");
}

void TestBusRealTime::asksForRealTimeAndFallsBack()
{
    QFETCH(int, who);
    QFETCH(int, bus);
    QFETCH(QString, setting);
    QFETCH(QString, outcome);
    QFETCH(QString, journalLine);
    if (Who(who) == Who::RootWithoutNice && !isRoot())
        QSKIP("needs root: root without CAP_SYS_NICE");
    if (Bus(bus) == Bus::RealtimeKit && !m_systemBus)
        QSKIP(qPrintable(QStringLiteral("no RealtimeKit of the test's own: ") + m_systemBusProblem));

    const ProbeResult result = runProbeAs(Who(who), Bus(bus), setting, QByteArray("once"));
    QVERIFY2(!result.outcome.isEmpty(), qPrintable(result.output));
    QCOMPARE(result.outcome, outcome);
    // Only these two outcomes leave the bus on round-robin.
    const bool realTime = outcome == QLatin1String("Direct") || outcome == QLatin1String("RealtimeKit");
    QCOMPARE(result.busPolicy, realTime ? QStringLiteral("rr") : QStringLiteral("other"));
    if (realTime)
        QCOMPARE(result.priority, RealTimeRequest::priority);
    // The port's thread that times the wire goes with it.
    QCOMPARE(result.timingPolicy, result.busPolicy);
    // Only the bus's threads: not the thread that built it, not what it starts.
    QCOMPARE(result.mainPolicy, QStringLiteral("other"));
    QCOMPARE(result.startedPolicy, QStringLiteral("other"));
    // The outcome is said once, and the start never fails for it.
    const QStringList said = result.journal.filter(QStringLiteral("The bus runs at")) +
                             result.journal.filter(QStringLiteral("the bus runs at"));
    QVERIFY2(said.size() == 1, qPrintable(result.journal.join(QLatin1Char('\n'))));
    QVERIFY2(said.first().startsWith(journalLine), qPrintable(said.first()));
}

void TestBusRealTime::aBusThatNeverPausesLosesItsPriority_data()
{
    QTest::addColumn<int>("who");
    QTest::addColumn<bool>("realTime");
    // Runs as the current user and is skipped unless that user may use round-robin.
    QTest::newRow("real-time (root)") << int(Who::CurrentUser) << true;
    QTest::newRow("ordinary, no right") << int(Who::Nobody) << false;
}

void TestBusRealTime::aBusThatNeverPausesLosesItsPriority()
{
    QFETCH(int, who);
    QFETCH(bool, realTime);
    if (realTime && !mayUseRoundRobin())
        QSKIP("needs the right to real-time scheduling (root, CAP_SYS_NICE or RLIMIT_RTPRIO)");

    // spin mode keeps the bus thread busy 500 ms after the request.
    const ProbeResult result = runProbeAs(Who(who), Bus::None, QString(), QByteArray("spin"));
    QVERIFY2(!result.outcome.isEmpty(), qPrintable(result.output));
    QCOMPARE(result.outcome, realTime ? QStringLiteral("Direct") : QStringLiteral("Refused"));
    // RLIMIT_RTTIME's soft limit ended the real-time run; the bus goes on, ordinary.
    QCOMPARE(result.busPolicy, QStringLiteral("other"));
    QCOMPARE(result.timingPolicy, QStringLiteral("other"));
    const QStringList demoted = result.journal.filter(QStringLiteral("without a pause"));
    if (realTime) {
        QCOMPARE(demoted.size(), 1);
        // softLimitUs is in microseconds; dividing by 1000 gives the ms the line names.
        QCOMPARE(demoted.first(),
                 QStringLiteral("The bus ran %1 ms at real-time priority without a pause: it runs "
                                "at normal priority from now on")
                     .arg(RealTimeGuard::softLimitUs / 1000));
    } else {
        // A bus at normal priority that spins gets no demotion line.
        QVERIFY(demoted.isEmpty());
    }
}

void TestBusRealTime::settingReadsTrueAndFalse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("bad");
    // Absent and empty read as enabled; "sometimes" reads as enabled but is also reported back as
    // bad, with its text.
    QTest::newRow("absent") << QString() << true << false;
    QTest::newRow("true") << QStringLiteral("true") << true << false;
    QTest::newRow("False") << QStringLiteral("False") << false << false;
    QTest::newRow("0") << QStringLiteral("0") << false << false;
    QTest::newRow("off") << QStringLiteral("off") << false << false;
    QTest::newRow("yes") << QStringLiteral("yes") << true << false;
    QTest::newRow("sometimes") << QStringLiteral("sometimes") << true << true;
    QTest::newRow("empty") << QStringLiteral("") << true << false;
}

void TestBusRealTime::settingReadsTrueAndFalse()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, bad);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Tavrix.conf"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        if (!text.isNull())
            out.write("[Bus]\nRealTime=" + text.toUtf8() + "\n");
    }
    // Reads the file directly, in INI format, with no application paths involved.
    QSettings settings(file, QSettings::IniFormat);
    QString badValue;
    QCOMPARE(RealTimeRequest::enabledSetting(settings, &badValue), enabled);
    // badValue stays null unless the text could not be read as true or false.
    QCOMPARE(!badValue.isNull(), bad);
    if (bad)
        QCOMPARE(badValue, text);
}

int main(int argc, char** argv)
{
    // runProbeAs starts this same executable with the variable set, and then no test runs.
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
    QCoreApplication app(argc, argv);
    TestBusRealTime test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_busrealtime.moc"
