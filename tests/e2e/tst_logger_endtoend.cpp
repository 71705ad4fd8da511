/*
 * Runs the windowless logger binary as a child process against the bus simulator, a local
 * mosquitto broker and mosquitto_sub readers, then checks what it leaves behind: the day's files,
 * the journal, standard error, its exit code and what the broker delivered. Each case writes its
 * settings with writeConfig and gives the logger an XDG_DATA_HOME of its own, so that its day
 * folder and journal hold only that case's events. Runs that should go on are ended with SIGTERM,
 * and the test reads the logger's exit code and last journal line. The data-driven cases start the
 * logger, or the board program, with bad arguments or bad settings files and expect it to stop on
 * its own with a message and a given exit code.
 */
#include "support/MosquittoBroker.h"
#include "support/SimulatorProcess.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace {

// Default wait for the QTRY loops and process ends. Slower steps use multiples of it or 60000 ms.
constexpr int patienceMs = 15000;

QString loggerPath()
{
    return qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/src/tavrix-logger");
}

// Returns an empty array when the file cannot be opened, so a QTRY loop polling a file that does
// not exist yet keeps waiting instead of failing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Splits a CR LF file into its lines. For "A\r\nB\r\n" the split on LF gives "A\r", "B\r" and "",
// the empty entry is removed, and chopping the CR leaves "A" and "B".
QList<QByteArray> fileLines(const QString& path)
{
    QList<QByteArray> lines = readFile(path).split('\n');
    lines.removeAll(QByteArray());
    for (QByteArray& line : lines)
        line.chop(1); // CR
    return lines;
}

// mosquitto_sub with a session the broker keeps (QoS 1, client id `id`):
// what is published for it while it is away waits for its return.
void startKeptReader(QProcess& reader, int port, const QString& id)
{
    // -c asks for a session that is not cleaned and -i gives it a fixed id. With -q 1, messages on
    // site/# published while this reader is gone are held for the next reader that connects with
    // the same id. -v prints the topic before each payload.
    reader.start(QStringLiteral("mosquitto_sub"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(port), QStringLiteral("-c"), QStringLiteral("-i"), id,
                  QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                  QStringLiteral("site/#"), QStringLiteral("-v")});
}

} // namespace

// The logger without windows against the simulated bus and a real broker.
class TestLoggerEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void logsPublishesAndStopsOnSigterm();
    void standingAlarmIsCarriedOverARestart();
    void aFullQueueDropsOldestLinesAndTheJournalCountsThem();
    void unopenablePortEndsWithAMessage_data();
    void unopenablePortEndsWithAMessage();
    void endWhileTheDiskRefusesRescuesEveryLine_data();
    void endWhileTheDiskRefusesRescuesEveryLine();
    void settingsThatAreNoFileStopTheProgram_data();
    void settingsThatAreNoFileStopTheProgram();
    void settingsFaultsAreToldOnceOnStandardError();

private:
    // Every case writes the same Tavrix.conf in m_dir, truncated first, so each case replaces the
    // previous case's settings. Returns an empty path when the file cannot be opened.
    QString writeConfig(const QByteArray& text);
    QTemporaryDir m_dir;
};

void TestLoggerEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Fails the whole run once, with a readable reason, when the logger binary is not under
    // TAVRIX_BIN_DIR.
    QVERIFY2(QFile::exists(loggerPath()), qPrintable(loggerPath() + " is not built"));
}

QString TestLoggerEndToEnd::writeConfig(const QByteArray& text)
{
    const QString path = m_dir.filePath(QStringLiteral("Tavrix.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    return path;
}

void TestLoggerEndToEnd::logsPublishesAndStopsOnSigterm()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    SimulatorProcess simulator;
    // Unit 1 produces numbered 'LOGGER LINE {n}' lines; unit 5 only answers.
    QVERIFY(simulator.start("unit 1 lines every 0.3 from 0 'LOGGER LINE {n}'\nunit 5\n"));
    // COM2 leads to the simulator's link. The Mqtt section points at the broker on its port, and
    // Prefix becomes the start of every topic checked below (site/bus2/...).
    const QString config = writeConfig("[Ports]\nCOM2=" + simulator.linkPath().toUtf8() +
                                       "\n[Mqtt]\nHost=127.0.0.1\nPort=" +
                                       QByteArray::number(broker.port()) +
                                       "\nPrefix=site/bus2\n");

    // This reader has no kept session, so it is started before the logger to see the first
    // "online" status message.
    QProcess reader;
    reader.start(QStringLiteral("mosquitto_sub"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(broker.port()), QStringLiteral("-t"), QStringLiteral("site/#"),
                  QStringLiteral("-v")});
    QVERIFY(reader.waitForStarted());

    QProcess logger;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With --port 2 the day folder ends in Logfiles-COM2, as built below. Without --port, later
    // cases use COM1 and a Logfiles folder with no suffix.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    logger.setProcessEnvironment(environment);
    logger.start(loggerPath(), {QStringLiteral("--config"), config, QStringLiteral("--port"),
                                QStringLiteral("2")});
    QVERIFY(logger.waitForStarted());

    const QString day = m_dir.filePath(QStringLiteral("data/Tavrix/Logfiles-COM2/")) +
                        QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    // Two CR LF line ends in unit 1's file show that polling and file writing are running before
    // the stop.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(day + QStringLiteral("/Address01.txt")).count("\r\n") >= 2,
                             patienceMs);

    ::kill(static_cast<pid_t>(logger.processId()), SIGTERM);
    QVERIFY(logger.waitForFinished(10000));
    // A SIGTERM the logger handles ends it normally with code 0, not with a signal exit status.
    QCOMPARE(logger.exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.exitCode(), 0);

    // The journal, in its file and on standard error, ends with the stop.
    const QByteArray journal = readFile(day + QStringLiteral("/Journal.txt"));
    QVERIFY2(journal.contains(" Port COM2 " + simulator.linkPath().toUtf8() + " opened\r\n"),
             journal.constData());
    // The file's journal lines end in CR LF, while the standard error copy checked two lines below
    // ends in LF alone.
    QVERIFY2(journal.endsWith(" Logger stopped (SIGTERM)\r\n"), journal.constData());
    const QByteArray errors = logger.readAllStandardError();
    QVERIFY2(errors.contains(" Logger stopped (SIGTERM)\n"), errors.constData());

    // What the broker saw: online, the unit's lines, its state, the journal, offline.
    QTest::qWait(500);
    // The half second before terminating gives the broker time to pass on the "offline" message
    // that the logger's stop publishes.
    reader.terminate();
    QVERIFY(reader.waitForFinished(5000));
    const QByteArray seen = reader.readAllStandardOutput();
    // The first line of unit 1's file, cut at its CR. The broker must have carried exactly this
    // text as the JSON "text" field of a unit/01/line message.
    const QByteArray firstLine = readFile(day + QStringLiteral("/Address01.txt")).split('\r').first();
    QVERIFY2(seen.contains("site/bus2/status online\n"), seen.constData());
    QVERIFY2(seen.contains("site/bus2/unit/01/line {\"text\":\"" + firstLine + "\""),
             seen.constData());
    QVERIFY2(seen.contains("site/bus2/unit/01/state {"), seen.constData());
    QVERIFY2(seen.contains("site/bus2/journal "), seen.constData());
    // "offline" must be the last message seen. On failure the last 400 bytes of output are shown.
    QVERIFY2(seen.trimmed().endsWith("site/bus2/status offline"), seen.right(400).constData());
}

// Unit 05 is in alarm when the logger stops. Started again, the logger
// publishes the alarm as carried over from before the restart, and journals
// the unit's later clear with the alarm's whole duration.
void TestLoggerEndToEnd::standingAlarmIsCarriedOverARestart()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    SimulatorProcess simulator;
    // Unit 5 raises FIRE and clears it later. The 29 s lower bound checked below matches the 30 in
    // this alarm line.
    QVERIFY(simulator.start("unit 5\nalarm 5 at 1 for 30 'FIRE' 'FIRE CLEARED'\n"));
    const QString config = writeConfig("[Ports]\nCOM2=" + simulator.linkPath().toUtf8() +
                                       "\n[Mqtt]\nHost=127.0.0.1\nPort=" +
                                       QByteArray::number(broker.port()) +
                                       "\nPrefix=site/carry\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A data root of its own ("carry"): the journal path below holds only this case's events, over
    // both runs.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("carry")));
    const QString journal = m_dir.filePath(QStringLiteral("carry/Tavrix/Logfiles-COM2/")) +
                            QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) +
                            QStringLiteral("/Journal.txt");
    // Both runs of the logger start through this lambda, so they share the settings, the
    // environment and the same day's journal.
    const auto startLogger = [&](QProcess& logger) {
        logger.setProcessEnvironment(environment);
        logger.start(loggerPath(), {QStringLiteral("--config"), config, QStringLiteral("--port"),
                                    QStringLiteral("2")});
        return logger.waitForStarted();
    };

    {
        QProcess logger;
        QVERIFY(startLogger(logger));
        // Raised, and its text journaled (with the raise, or in a line of its own).
        static const QRegularExpression raised(
            QStringLiteral("Address 05 alarm (raised|text \\(raised \\d\\d:\\d\\d:\\d\\d\\)): FIRE\r\n"));
        // The first run may journal the text in the raise line or in a separate "text (raised
        // hh:mm:ss)" line; the pattern accepts both.
        QTRY_VERIFY_WITH_TIMEOUT(raised.match(QString::fromLatin1(readFile(journal))).hasMatch(),
                                 patienceMs);
        ::kill(static_cast<pid_t>(logger.processId()), SIGTERM);
        QVERIFY(logger.waitForFinished(10000));
        QCOMPARE(logger.exitCode(), 0);
    }
    // The first run must stop while the alarm still stands. Otherwise the second run would have no
    // alarm to carry over.
    QVERIFY2(!readFile(journal).contains("alarm cleared"), readFile(journal).constData());

    // Started before the second logger and subscribed only to the alarms topic. With no -v, each
    // output line is a bare JSON array of alarms.
    QProcess reader;
    reader.start(QStringLiteral("mosquitto_sub"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(broker.port()), QStringLiteral("-t"),
                  QStringLiteral("site/carry/alarms")});
    QVERIFY(reader.waitForStarted());
    QProcess logger;
    QVERIFY(startLogger(logger));
    // Kills the second logger and the reader on every way out of the method, including a failed
    // check that returns early.
    const auto guard = qScopeGuard([&] {
        logger.kill();
        logger.waitForFinished(5000);
        reader.kill();
        reader.waitForFinished(5000);
    });
    QByteArray seen;
    // The alarms topic of the new run names the alarm, carried over.
    QTRY_VERIFY_WITH_TIMEOUT((seen += reader.readAllStandardOutput()).contains("\"carriedOver\":true"),
                             patienceMs);
    const QList<QByteArray> lists = seen.split('\n');
    const auto carried = std::find_if(lists.cbegin(), lists.cend(), [](const QByteArray& list) {
        return list.contains("\"carriedOver\":true");
    });
    // The first element of the array in the message that holds "carriedOver":true is taken as the
    // alarm.
    const QJsonObject alarm = QJsonDocument::fromJson(*carried).array().first().toObject();
    QCOMPARE(alarm.value(QStringLiteral("unit")).toInt(), 5);
    QCOMPARE(alarm.value(QStringLiteral("text")).toString(), QStringLiteral("FIRE"));
    // A cleared value of null means the alarm still stands at the start of the second run.
    QCOMPARE(alarm.value(QStringLiteral("cleared")), QJsonValue(QJsonValue::Null));

    static const QRegularExpression cleared(
        QStringLiteral("Address 05 alarm cleared after (\\d+) s\r\n"));
    // Four times the usual patience, because the clear comes about 30 s after the raise and part
    // of that time passed before the restart.
    QTRY_VERIFY_WITH_TIMEOUT(cleared.match(QString::fromLatin1(readFile(journal))).hasMatch(),
                             4 * patienceMs);
    const QString text = QString::fromLatin1(readFile(journal));
    // One clear in the shared journal across both runs: the restart did not journal a second end
    // for the same alarm.
    QCOMPARE(text.count(QStringLiteral("Address 05 alarm cleared")), 1);
    const int seconds = cleared.match(text).captured(1).toInt();
    // The seconds count from the raise in the first run, so they are at least 29 even though the
    // second run has not lasted that long.
    QVERIFY2(seconds >= 29 && seconds < 120, qPrintable(QString::number(seconds)));
    // The published list follows: the alarm cleared, still carried over
    // (nobody acknowledges on a logger).
    QTRY_VERIFY_WITH_TIMEOUT((seen += reader.readAllStandardOutput()).contains("\"cleared\":\"20"),
                             patienceMs);
}

// The broker away from the start and a queue of 100 messages: the lines
// that did not fit are the oldest of each unit, the journal says how many,
// and every newer line arrives once the broker is there.
void TestLoggerEndToEnd::aFullQueueDropsOldestLinesAndTheJournalCountsThem()
{
    MosquittoBroker broker(true);
    QVERIFY(broker.start());
    {
        // The reader's session, made before the broker goes away; a probe
        // tells when its subscription stands.
        QProcess reader;
        startKeptReader(reader, broker.port(), QStringLiteral("queue-reader"));
        QVERIFY(reader.waitForStarted());
        // Each try publishes a probe on site/probe and waits 200 ms for the reader to print. Only
        // output from the reader proves that its site/# subscription exists, so the kept session
        // will hold messages once it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QProcess::execute(QStringLiteral("mosquitto_pub"),
                                  {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("-p"), QString::number(broker.port()),
                                   QStringLiteral("-t"), QStringLiteral("site/probe"),
                                   QStringLiteral("-m"), QStringLiteral("probe")});
                return reader.waitForReadyRead(200);
            }(),
            patienceMs);
        // The reader process ends, but its session stays at the broker under the id queue-reader.
        reader.terminate();
        QVERIFY(reader.waitForFinished(5000));
    }
    // The broker is down before the logger starts, so every message the logger makes has to wait
    // in its queue.
    broker.stop();

    // Every unit has a line for every poll: about 20 lines a second.
    QByteArray script;
    // Units 0 to 31, each with numbered 'Q{n}' lines, so the queue fills from all units at once.
    for (int unit = 0; unit < 32; ++unit)
        script += "unit " + QByteArray::number(unit) + " lines every 0.05 from 0 'Q{n}'\n";
    SimulatorProcess simulator;
    QVERIFY(simulator.start(script, {QStringLiteral("--piece"), QStringLiteral("12-12")}));
    const QString config = writeConfig("[Ports]\nCOM2=" + simulator.linkPath().toUtf8() +
                                       "\n[Mqtt]\nHost=127.0.0.1\nPort=" +
                                       QByteArray::number(broker.port()) +
                                       "\nPrefix=site/bus2\nQueueLimit=100\n");
    QProcess logger;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString data = m_dir.filePath(QStringLiteral("queue-data"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    logger.setProcessEnvironment(environment);
    // The logger's standard error goes straight to the test's own output, where it shows in the
    // test log; it is not read here.
    logger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    logger.start(loggerPath(), {QStringLiteral("--config"), config, QStringLiteral("--port"),
                                QStringLiteral("2")});
    QVERIFY(logger.waitForStarted());

    const QString day = data + QStringLiteral("/Tavrix/Logfiles-COM2/") +
                        QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    const auto unitLog = [&day](int unit) {
        // Two-digit, zero-padded address: unit 7 gives Address07.txt.
        return day + QStringLiteral("/Address%1.txt").arg(unit, 2, 10, QLatin1Char('0'));
    };
    const auto loggedLines = [&] {
        qsizetype count = 0;
        for (int unit = 0; unit < 32; ++unit)
            count += fileLines(unitLog(unit)).size();
        return count;
    };
    // Twice the queue limit: more lines were logged than the queue can hold, so some must be
    // dropped.
    QTRY_VERIFY_WITH_TIMEOUT(loggedLines() >= 200, 60000);

    // The broker starts again on the same port. The reader comes back under the same id and
    // receives what the session held.
    QVERIFY(broker.start());
    QProcess reader;
    startKeptReader(reader, broker.port(), QStringLiteral("queue-reader"));
    QVERIFY(reader.waitForStarted());
    const QString journalPath = day + QStringLiteral("/Journal.txt");
    // Reconnection waits double: up to 16 s here.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(journalPath).contains(" messages dropped"), 60000);
    // Two seconds for the queued messages to flow to the broker before the logger is stopped.
    QTest::qWait(2000);
    ::kill(static_cast<pid_t>(logger.processId()), SIGTERM);
    QVERIFY(logger.waitForFinished(10000));
    // One more second for the last messages to reach the reader.
    QTest::qWait(1000);
    reader.terminate();
    QVERIFY(reader.waitForFinished(5000));

    QHash<int, QList<QByteArray>> delivered;
    // Captures the two-digit unit and the JSON payload of each line message. Status, state and
    // journal topics do not match and are skipped.
    const QRegularExpression lineTopic(QStringLiteral("^site/bus2/unit/(\\d\\d)/line (.*)$"));
    for (const QByteArray& message : reader.readAllStandardOutput().split('\n')) {
        const QRegularExpressionMatch match = lineTopic.match(QString::fromUtf8(message));
        if (!match.hasMatch())
            continue;
        const QByteArray text = QJsonDocument::fromJson(match.captured(2).toUtf8())
                                    .object().value(QStringLiteral("text")).toString().toUtf8();
        QList<QByteArray>& texts = delivered[match.captured(1).toInt()];
        // QoS 1 delivers at least once, so a text already seen for the unit is kept only once.
        if (!texts.contains(text)) // QoS 1 may bring one twice
            texts.append(text);
    }
    qsizetype logged = 0;
    qsizetype arrived = 0;
    for (int unit = 0; unit < 32; ++unit) {
        const QList<QByteArray> lines = fileLines(unitLog(unit));
        const QList<QByteArray> texts = delivered.value(unit);
        QCOMPARE(texts, lines.mid(lines.size() - texts.size()));
        logged += lines.size();
        arrived += texts.size();
    }
    qsizetype dropped = 0;
    // The journal may report drops more than once; all the reported counts are added up.
    const QRegularExpression report(QStringLiteral("MQTT: (\\d+) messages dropped"));
    for (const QByteArray& line : fileLines(journalPath)) {
        const QRegularExpressionMatch match = report.match(QString::fromUtf8(line));
        if (match.hasMatch())
            dropped += match.captured(1).toLongLong();
    }
    QVERIFY2(arrived > 0 && arrived < logged,
             qPrintable(QStringLiteral("%1 of %2 lines arrived").arg(arrived).arg(logged)));
    // Every logged line that did not arrive is counted in the journal's drop reports, and no other
    // line is.
    QCOMPARE(dropped, logged - arrived);
}

void TestLoggerEndToEnd::unopenablePortEndsWithAMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    // A device that cannot be opened ends with code 1 and a message starting with its path.
    // Argument errors in the rows below end with code 2.
    QTest::newRow("missing device") << QStringList{QStringLiteral("--device"),
                                                   QStringLiteral("/nonexistent/tty")}
                                    << 1 << QByteArray("/nonexistent/tty: ");
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--port"), QStringLiteral("7")}
                                       << 2 << QByteArray("--port takes 1 to 4");
    QTest::newRow("unknown range") << QStringList{QStringLiteral("--range"), QStringLiteral("48")}
                                   << 2 << QByteArray("--range takes 32 or 64");
    // A settings file that is none would leave the port at its default.
    const QString binary = m_dir.filePath(QStringLiteral("binary.conf"));
    QFile file(binary);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray bytes;
    // 4096 bytes from a fixed formula, so the file is the same on every run. The expected message
    // calls them binary bytes.
    for (int n = 0; n < 4096; ++n)
        bytes += char((n * 7919 + 13) % 256);
    file.write(bytes);
    file.close();
    QTest::newRow("settings file of binary bytes")
        << QStringList{QStringLiteral("--config"), binary} << 2
        << ("the settings file " + binary.toUtf8() + " is not a settings file: it holds binary bytes");
    // A key with no [section] header before it.
    const QString noSection = m_dir.filePath(QStringLiteral("nosection.conf"));
    QFile plain(noSection);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("COM1=/dev/ttyUSB0\n");
    plain.close();
    QTest::newRow("settings file without a section")
        << QStringList{QStringLiteral("--config"), noSection} << 2
        << QByteArray("is not a settings file: it has no [section]");
}

void TestLoggerEndToEnd::unopenablePortEndsWithAMessage()
{
    QFETCH(QStringList, arguments);
    QProcess logger;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    // XDG_CONFIG_HOME is set as well, so rows without --config read settings from the test folder,
    // not from the user's.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    logger.setProcessEnvironment(environment);
    logger.start(loggerPath(), arguments);
    // The logger must end on its own within 10 s.
    QVERIFY(logger.waitForFinished(10000));
    QTEST(logger.exitCode(), "exitCode");
    QFETCH(QByteArray, message);
    const QByteArray errors = logger.readAllStandardError();
    QVERIFY2(errors.contains(message), errors.constData());
}

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    // QProcess::execute returns a negative value when the program cannot start or crashes, so
    // those cases count as failure too.
    return QProcess::execute(program, arguments) == 0;
}

// The unit's numbered lines as the files hold them: a line ended with the gap
// mark is continued by the next one. The numbers must follow each other.
QString missingOrGlued(const QList<QByteArray>& lines, const QByteArray& text, int* count)
{
    QByteArrayList whole;
    QByteArray carried;
    for (const QByteArray& line : lines) {
        if (line.endsWith("[gap]")) {
            // chopped(5) removes exactly the five characters of "[gap]".
            carried += line.chopped(5);
            continue;
        }
        whole << carried + line;
        carried.clear();
    }
    // Anchored at both ends: a whole line is the text, one space and a number, with nothing else.
    const QRegularExpression form(QStringLiteral("^%1 (\\d+)$").arg(QString::fromLatin1(text)));
    // With previous at -1, the first line may carry any number; after it, each number must be the
    // one before plus one.
    int previous = -1;
    for (const QByteArray& line : whole) {
        const QRegularExpressionMatch match = form.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            return QStringLiteral("not a whole line: ") + QString::fromLatin1(line);
        const int n = match.captured(1).toInt();
        if (previous >= 0 && n != previous + 1)
            return QStringLiteral("line %1 follows line %2").arg(n).arg(previous);
        previous = n;
    }
    *count = int(whole.size());
    return QString();
}

} // namespace

// SIGTERM while the disk refuses: the logger waits a few seconds, rescues what
// still waits to the state folder, says where and exits non-zero; its next
// start appends the lines to their files, and not one is missing.
void TestLoggerEndToEnd::endWhileTheDiskRefusesRescuesEveryLine_data()
{
    // The reason column is the system's error text that the logger should print on standard error.
    QTest::addColumn<bool>("diskFull"); // else the day folder is a file: no root needed
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("disk full") << true << QByteArray("No space left on device");
    QTest::newRow("day folder is a file") << false << QByteArray("Not a directory");
}

void TestLoggerEndToEnd::endWhileTheDiskRefusesRescuesEveryLine()
{
    QFETCH(bool, diskFull);
    QFETCH(QByteArray, reason);
    QTemporaryDir data;
    QTemporaryDir stateHome;
    // A 256 KiB tmpfs mounted over the data folder can be filled completely. Mounting needs root,
    // so without root only this row is skipped.
    if (diskFull &&
        !run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=256k"), QStringLiteral("tmpfs"), data.path()}))
        QSKIP("cannot mount a tmpfs here (needs root); the row without it runs");
    // Unmounts the tmpfs on every way out, so the temporary folder can be removed.
    const auto unmount = qScopeGuard([&] {
        if (diskFull)
            run(QStringLiteral("umount"), {data.path()});
    });
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 1 lines every 0.1 from 0 'RESCUED LINE {n}'\n",
                            {QStringLiteral("--piece"), QStringLiteral("30-60")}));
    const QString config =
        writeConfig("[Ports]\nCOM1=" + simulator.linkPath().toUtf8() + "\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    // The rescue folder checked later lies under this state folder.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome.path());
    const QString day = data.path() + QStringLiteral("/Tavrix/Logfiles/") +
                        QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    const QString filler = data.path() + QStringLiteral("/filler");

    // The disk refuses from the start: every line waits.
    if (diskFull) {
        // The day folder is made first, then filler takes 4096-byte blocks, unbuffered, until a
        // write falls short. The logger starts with no free space left.
        QVERIFY(QDir().mkpath(day));
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (fill.write(QByteArray(4096, 'f')) == 4096) {
        }
    } else {
        // Only the parent is created as a folder. The day path becomes an empty file, so the
        // logger cannot make its day folder ("Not a directory").
        QVERIFY(QDir().mkpath(QFileInfo(day).path()));
        QFile file(day);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcess logger;
    logger.setProcessEnvironment(environment);
    logger.start(loggerPath(), {QStringLiteral("--config"), config});
    QVERIFY(logger.waitForStarted());
    QByteArray said;
    // Waits until the logger's standard error names the expected reason; said keeps everything
    // read so far.
    QTRY_VERIFY_WITH_TIMEOUT((said += logger.readAllStandardError()).contains(reason), patienceMs);
    // During these three seconds new lines pile up unwritten.
    QTest::qWait(3000); // lines wait meanwhile
    ::kill(static_cast<pid_t>(logger.processId()), SIGTERM);
    QVERIFY(logger.waitForFinished(15000));
    QCOMPARE(logger.exitStatus(), QProcess::NormalExit);
    // Exit code 3 marks an end with lines rescued rather than written; the normal stop later gives
    // 0.
    QCOMPARE(logger.exitCode(), 3);
    said += logger.readAllStandardError();
    const QByteArray rescueFolder = stateHome.path().toUtf8() + "/Tavrix/Rescue/";
    QVERIFY2(said.contains("They are kept in " + rescueFolder), said.constData());
    // All waiting lines go into a single rescue file.
    QCOMPARE(QDir(QString::fromUtf8(rescueFolder)).entryList(QDir::Files).size(), 1);

    // Removes the obstacle: deleting filler frees tmpfs space, and deleting the file lets the day
    // folder be made.
    QVERIFY(QFile::remove(diskFull ? filler : day));
    // The same QProcess object starts the second run with the same settings and environment.
    logger.start(loggerPath(), {QStringLiteral("--config"), config});
    QVERIFY(logger.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        readFile(day + QStringLiteral("/Journal.txt")).contains("rescued at the last end appended"),
        patienceMs);
    // Lines counted after the rescue was appended. Three more fresh lines mean the new run also
    // writes behind the appended ones.
    const int before = int(readFile(day + QStringLiteral("/Address01.txt")).count("\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        readFile(day + QStringLiteral("/Address01.txt")).count("\r\n") >= before + 3, patienceMs);
    ::kill(static_cast<pid_t>(logger.processId()), SIGTERM);
    QVERIFY(logger.waitForFinished(15000));
    QCOMPARE(logger.exitCode(), 0);

    // The rescue file is gone once its lines have been appended.
    QVERIFY(QDir(QString::fromUtf8(rescueFolder)).entryList(QDir::Files).isEmpty());
    int count = 0;
    // The numbers across the first run's rescued lines and the second run's lines must follow each
    // other with none missing.
    const QString fault = missingOrGlued(fileLines(day + QStringLiteral("/Address01.txt")),
                                         "RESCUED LINE", &count);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY2(count >= 3, qPrintable(QString::number(count)));
    const QByteArray journal = readFile(day + QStringLiteral("/Journal.txt"));
    QVERIFY2(journal.contains("The log cannot be written in "), journal.constData());
    // The journal keeps the first run's complaint and its note on the lines that waited at the
    // end, with the reason in brackets.
    QVERIFY2(journal.contains("could not be written before the end (" + reason + ")"),
             journal.constData());
}

// At the default place a FIFO held the logger for ever and a link to
// /dev/zero ate memory without end: both programs refuse at once, exit 2.
void TestLoggerEndToEnd::settingsThatAreNoFileStopTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");
    // Three kinds of non-file for each of the two programs: six rows.
    for (const char* program : {"tavrix-logger", "tavrix-board"}) {
        QTest::addRow("%s, FIFO without a writer", program)
            << program << "fifo" << QByteArray("is not a settings file: it is not a regular file but a FIFO");
        QTest::addRow("%s, link to /dev/zero", program)
            << program << "zero" << QByteArray("is not a settings file: it is not a regular file but a device");
        QTest::addRow("%s, folder", program)
            << program << "folder" << QByteArray("is not a settings file: it is not a regular file but a folder");
    }
}

void TestLoggerEndToEnd::settingsThatAreNoFileStopTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    // Each row gets its own config root named after its data tag: every run of characters other
    // than a to z becomes "-", so "tavrix-logger, link to /dev/zero" gives
    // "tavrix-logger-link-to-dev-zero".
    const QString config = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(
                               QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-")));
    // The default settings path under XDG_CONFIG_HOME, read because no --config is given.
    const QString file = config + QStringLiteral("/Tavrix/Tavrix.conf");
    QVERIFY(QDir().mkpath(config + QStringLiteral("/Tavrix")));
    // A FIFO with no writer, a symbolic link to /dev/zero, or a folder at the settings file's
    // path.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
    else
        QVERIFY(QDir().mkpath(file));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/src/") + program, {});
    const bool ended = process.waitForFinished(patienceMs);
    // A program that hangs is killed, so no process outlives the row, and the check below then
    // fails with the message.
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "the program went on with a settings file that is none");
    QCOMPARE(process.exitCode(), 2);
    QFETCH(QByteArray, message);
    const QByteArray errors = process.readAllStandardError();
    // The message names the settings file by its full path, followed by the row's reason.
    QVERIFY2(errors.contains("the settings file " + file.toUtf8() + " " + message), errors.constData());
}

// Every complaint about the settings reaches standard error as well as the
// journal, once: a long list of bad items is one line, an unknown section or
// key is named with the nearest known one.
void TestLoggerEndToEnd::settingsFaultsAreToldOnceOnStandardError()
{
    QByteArray items;
    // 60000 items "x0," to "x59999,": a long list that must still produce one line, which names
    // its first three items.
    for (int n = 0; n < 60000; ++n)
        items += "x" + QByteArray::number(n) + ",";
    // A port that does not open, a section with a misspelled name, a section written in the wrong
    // case, a value out of range next to a misspelled key, and a [Units] key and list that are no
    // addresses.
    const QString config = writeConfig("[Ports]\nCOM1=/nonexistent/tty\n"
                                       "[Port]\nCOM1=/dev/ttyUSB0\n"
                                       "[MQTT]\nHost=127.0.0.1\n"
                                       "[Monitor]\nLostAfterMisses=0\nLostAfterMises=3\n"
                                       "[Units]\n7x=Pump\nExpected=" + items + "\n");
    QProcess logger;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("faults")));
    logger.setProcessEnvironment(environment);
    logger.start(loggerPath(), {QStringLiteral("--config"), config});
    QVERIFY(logger.waitForFinished(patienceMs));
    QCOMPARE(logger.exitCode(), 1); // the port does not open
    QByteArrayList settingLines;
    for (const QByteArray& line : logger.readAllStandardError().split('\n'))
        if (line.contains("Setting "))
            settingLines << line.trimmed().mid(line.trimmed().indexOf("Setting ")); // after "COMn hh:mm:ss "
    const QByteArrayList expected{
        "Setting [Monitor] LostAfterMisses \"0\" is not 1 to 100, 3 used",
        "Setting [Units] 7x: not an address 00 to 63 nor Expected, ignored",
        "Setting [Units] Expected: 60000 items are not addresses 00 to 63 (\"x0\", \"x1\", \"x2\", ...), ignored",
        "Setting section [MQTT] is not known, ignored; the nearest known one is [Mqtt]",
        "Setting [Monitor] LostAfterMises is not known, ignored; the nearest known one is LostAfterMisses",
        "Setting section [Port] is not known, ignored; the nearest known one is [Ports]"};
    for (const QByteArray& line : expected)
        QVERIFY2(settingLines.count(line) == 1, (line + "\nin\n" + settingLines.join('\n')).constData());
    // No other setting complaint was printed.
    QCOMPARE(settingLines.size(), expected.size());
    const QString day = m_dir.filePath(QStringLiteral("faults/Tavrix/Logfiles/")) +
                        QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    // The journal holds the same number of setting complaints: each is told once there too.
    QCOMPARE(readFile(day + QStringLiteral("/Journal.txt")).count("Setting "), expected.size());
}

QTEST_MAIN(TestLoggerEndToEnd)
#include "tst_logger_endtoend.moc"
