#include "support/MosquittoBroker.h"
#include "support/SimulatorProcess.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int patienceMs = 15000;
// How long both buses must stay as they are, without one status message.
constexpr int steadyWindowMs = 10000;

QString loggerPath()
{
    return qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/src/tavrix-logger");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
}

// A logger as a second process; stopped with SIGTERM at the end.
class LoggerProcess {
public:
    ~LoggerProcess() { stop(); }

    void start(const QString& config, int port, const QString& dataHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        m_process.setProcessEnvironment(environment);
        m_process.start(loggerPath(), {QStringLiteral("--config"), config, QStringLiteral("--port"),
                                       QString::number(port)});
    }
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(10000);
    }
    // Everything it said on standard error so far.
    QByteArray errors()
    {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_errors;
};

// mosquitto_sub on the buses' status topics: every status message, in order.
class StatusReader {
public:
    explicit StatusReader(int brokerPort)
    {
        m_process.start(QStringLiteral("mosquitto_sub"),
                        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(brokerPort), QStringLiteral("-t"),
                         QStringLiteral("site/+/status"), QStringLiteral("-v")});
    }
    ~StatusReader()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QByteArray seen()
    {
        m_seen += m_process.readAllStandardOutput();
        return m_seen;
    }
    // The last status of `bus` seen so far.
    QByteArray last(const QByteArray& bus)
    {
        const QByteArray topic = "site/" + bus + "/status ";
        const QList<QByteArray> lines = seen().split('\n');
        QByteArray status;
        for (const QByteArray& line : lines)
            if (line.startsWith(topic))
                status = line.mid(topic.size());
        return status;
    }
    // True when a status message comes within `ms`: a bus went off or on.
    bool changesWithin(int ms)
    {
        seen();
        return m_process.waitForReadyRead(ms);
    }

private:
    QProcess m_process;
    QByteArray m_seen;
};

} // namespace

// Several buses on one machine: each with its own client id at the broker
// and its own log root.
class TestSiteBuses : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultClientIdsKeepBothBusesOnline();
    void aSessionTakenOverIsSaidOnceAndNotTakenBack();
    void twoLoggersWithDefaultSettingsWriteTheirOwnFiles();

private:
    QString writeConfig(const QString& name, const QByteArray& text);
    QTemporaryDir m_dir;
};

void TestSiteBuses::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(loggerPath()), qPrintable(loggerPath() + " is not built"));
}

QString TestSiteBuses::writeConfig(const QString& name, const QByteArray& text)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    return path;
}

// Two loggers on one machine, each on its own bus with its own Prefix but
// both on their settings' COM1 and without a ClientId: the broker keeps
// both, and neither bus's status changes for a while.
void TestSiteBuses::defaultClientIdsKeepBothBusesOnline()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    StatusReader status(broker.port());
    SimulatorProcess simulators[2];
    LoggerProcess loggers[2];
    const QByteArray names[2] = {"boiler", "hall"};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(simulators[i].start("unit 1 lines every 0.5 from 0 'LINE {n}'\n"));
        const QString config = writeConfig(
            QStringLiteral("ids-%1.conf").arg(i),
            "[Ports]\nCOM1=" + simulators[i].linkPath().toUtf8() + "\n[Bus]\nLogRoot="
                + m_dir.filePath(QStringLiteral("ids-root-%1").arg(i)).toUtf8()
                + "\n[Mqtt]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.port())
                + "\nPrefix=site/" + names[i] + "\n");
        loggers[i].start(config, 1, m_dir.filePath(QStringLiteral("ids-data")));
        QVERIFY(loggers[i].process().waitForStarted());
    }
    QTRY_COMPARE_WITH_TIMEOUT(status.last("boiler"), QByteArray("online"), patienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(status.last("hall"), QByteArray("online"), patienceMs);

    QVERIFY2(!status.changesWithin(steadyWindowMs), status.seen().constData());
    QCOMPARE(loggers[0].process().state(), QProcess::Running);
    QCOMPARE(loggers[1].process().state(), QProcess::Running);
    for (LoggerProcess& logger : loggers)
        QVERIFY2(!logger.errors().contains("connection to"), logger.errors().constData());
}

// Two loggers given the same ClientId: the second takes the session over.
// The first says so once, with what to change, and does not take it back
// (this mosquitto says nothing on a takeover: the first sees its connections
// end right after they begin, and the second may lose a few on the way): the
// second bus stays online, the first offline, and nothing flaps.
void TestSiteBuses::aSessionTakenOverIsSaidOnceAndNotTakenBack()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    StatusReader status(broker.port());
    SimulatorProcess simulators[2];
    LoggerProcess loggers[2];
    const QByteArray names[2] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(simulators[i].start("unit 1 lines every 0.5 from 0 'LINE {n}'\n"));
        const QString config = writeConfig(
            QStringLiteral("same-id-%1.conf").arg(i),
            "[Ports]\nCOM1=" + simulators[i].linkPath().toUtf8() + "\n[Bus]\nLogRoot="
                + m_dir.filePath(QStringLiteral("same-id-root-%1").arg(i)).toUtf8()
                + "\n[Mqtt]\nHost=127.0.0.1\nPort=" + QByteArray::number(broker.port())
                + "\nPrefix=site/" + names[i] + "\nClientId=tavrix-cloned\n");
        loggers[i].start(config, 1, m_dir.filePath(QStringLiteral("same-id-data")));
        QVERIFY(loggers[i].process().waitForStarted());
        // The second connects only once the first is online.
        QTRY_COMPARE_WITH_TIMEOUT(status.last(names[i]), QByteArray("online"), patienceMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(loggers[0].errors().contains("session taken over"), patienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(status.last("first"), QByteArray("offline"), patienceMs);

    QVERIFY2(!status.changesWithin(steadyWindowMs), status.seen().constData());
    QCOMPARE(status.last("second"), QByteArray("online"));
    const QByteArray said = loggers[0].errors();
    QCOMPARE(said.count("session taken over"), 1);
    QVERIFY2(said.contains("ClientId"), said.constData());
    QVERIFY2(!loggers[1].errors().contains("taken over"), loggers[1].errors().constData());
    // Its journal file has it too, once.
    const QByteArray journal = readFile(m_dir.filePath(QStringLiteral("same-id-root-0/"))
                                        + today() + QStringLiteral("/Journal.txt"));
    QCOMPARE(journal.count("session taken over"), 1);
}

// The README's two buses on COM1 and COM2 of one settings file, by one
// user: each logs into its own root; a third master on a held root refuses
// and names the holder and the setting to change.
void TestSiteBuses::twoLoggersWithDefaultSettingsWriteTheirOwnFiles()
{
    SimulatorProcess one;
    SimulatorProcess two;
    QVERIFY(one.start("unit 1 lines every 0.3 from 0 'BUS ONE {n}'\n"));
    QVERIFY(two.start("unit 1 lines every 0.3 from 0 'BUS TWO {n}'\n"));
    const QString config = writeConfig(
        QStringLiteral("two.conf"), "[Ports]\nCOM1=" + one.linkPath().toUtf8() + "\nCOM2="
                                        + two.linkPath().toUtf8() + "\n");
    const QString data = m_dir.filePath(QStringLiteral("two-data"));
    LoggerProcess first;
    LoggerProcess second;
    first.start(config, 1, data);
    second.start(config, 2, data);
    QVERIFY(first.process().waitForStarted());
    QVERIFY(second.process().waitForStarted());

    const QString rootOne = data + QStringLiteral("/Tavrix/Logfiles/");
    const QString rootTwo = data + QStringLiteral("/Tavrix/Logfiles-COM2/");
    const QString unitOne = rootOne + today() + QStringLiteral("/Address01.txt");
    const QString unitTwo = rootTwo + today() + QStringLiteral("/Address01.txt");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(unitOne).count("\r\n") >= 3, patienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(unitTwo).count("\r\n") >= 3, patienceMs);

    // A master on COM1 again, with the same settings: the root is held.
    LoggerProcess third;
    third.start(config, 1, data);
    QVERIFY(third.process().waitForFinished(patienceMs));
    QCOMPARE(third.process().exitCode(), 2);
    const QByteArray refusal = third.errors();
    QVERIFY2(refusal.contains(QDir::toNativeSeparators(rootOne.chopped(1)).toUtf8() + " is in use by "
                              "tavrix-logger on COM1 (settings " + config.toUtf8() + "), process "
                              + QByteArray::number(first.process().processId())),
             refusal.constData());
    QVERIFY2(refusal.contains("[Bus] LogRoot="), refusal.constData());

    QVERIFY(first.stop());
    QVERIFY(second.stop());
    // Each bus's lines in its own files, and only there.
    const QByteArray linesOne = readFile(unitOne);
    const QByteArray linesTwo = readFile(unitTwo);
    QVERIFY2(!linesOne.contains("BUS TWO") && linesOne.contains("BUS ONE"), linesOne.constData());
    QVERIFY2(!linesTwo.contains("BUS ONE") && linesTwo.contains("BUS TWO"), linesTwo.constData());
    // The journals tell the two apart, and so do the lines on standard error.
    QVERIFY(readFile(rootOne + today() + QStringLiteral("/Journal.txt"))
                .contains(" Logger started on COM1, log root " + rootOne.chopped(1).toUtf8()));
    QVERIFY(readFile(rootTwo + today() + QStringLiteral("/Journal.txt"))
                .contains(" Logger started on COM2, log root " + rootTwo.chopped(1).toUtf8()));
    QVERIFY2(second.errors().contains("\nCOM2 ") && second.errors().contains(" Logger stopped (SIGTERM)"),
             second.errors().constData());
}

QTEST_GUILESS_MAIN(TestSiteBuses)
#include "tst_sitebuses.moc"
