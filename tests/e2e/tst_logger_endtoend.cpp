#include "support/MosquittoBroker.h"
#include "support/SimulatorProcess.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int patienceMs = 15000;

QString loggerPath()
{
    return qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/src/tavrix-logger");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The logger without windows against the simulated bus and a real broker.
class TestLoggerEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void logsPublishesAndStopsOnSigterm();
    void unopenablePortEndsWithAMessage_data();
    void unopenablePortEndsWithAMessage();

private:
    QString writeConfig(const QByteArray& text);
    QTemporaryDir m_dir;
};

void TestLoggerEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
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
    QVERIFY(simulator.start("unit 1 lines every 0.3 from 0 'LOGGER LINE {n}'\nunit 5\n"));
    const QString config = writeConfig("[Ports]\nCOM2=" + simulator.linkPath().toUtf8() +
                                       "\n[Mqtt]\nHost=127.0.0.1\nPort=" +
                                       QByteArray::number(broker.port()) +
                                       "\nPrefix=site/bus2\n");

    QProcess reader;
    reader.start(QStringLiteral("mosquitto_sub"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(broker.port()), QStringLiteral("-t"), QStringLiteral("site/#"),
                  QStringLiteral("-v")});
    QVERIFY(reader.waitForStarted());

    QProcess logger;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    logger.setProcessEnvironment(environment);
    logger.start(loggerPath(), {QStringLiteral("--config"), config, QStringLiteral("--port"),
                                QStringLiteral("2")});
    QVERIFY(logger.waitForStarted());

    const QString day = m_dir.filePath(QStringLiteral("data/Tavrix/Logfiles/")) +
                        QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(day + QStringLiteral("/Address01.txt")).count("\r\n") >= 2,
                             patienceMs);

    ::kill(static_cast<pid_t>(logger.processId()), SIGTERM);
    QVERIFY(logger.waitForFinished(10000));
    QCOMPARE(logger.exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.exitCode(), 0);

    // The journal, in its file and on standard error, ends with the stop.
    const QByteArray journal = readFile(day + QStringLiteral("/Journal.txt"));
    QVERIFY2(journal.contains(" Port COM2 " + simulator.linkPath().toUtf8() + " opened\r\n"),
             journal.constData());
    QVERIFY2(journal.endsWith(" Logger stopped (SIGTERM)\r\n"), journal.constData());
    const QByteArray errors = logger.readAllStandardError();
    QVERIFY2(errors.contains(" Logger stopped (SIGTERM)\n"), errors.constData());

    // What the broker saw: online, the unit's lines, its state, the journal, offline.
    QTest::qWait(500);
    reader.terminate();
    QVERIFY(reader.waitForFinished(5000));
    const QByteArray seen = reader.readAllStandardOutput();
    const QByteArray firstLine = readFile(day + QStringLiteral("/Address01.txt")).split('\r').first();
    QVERIFY2(seen.contains("site/bus2/status online\n"), seen.constData());
    QVERIFY2(seen.contains("site/bus2/unit/01/line {\"text\":\"" + firstLine + "\""),
             seen.constData());
    QVERIFY2(seen.contains("site/bus2/unit/01/state {"), seen.constData());
    QVERIFY2(seen.contains("site/bus2/journal "), seen.constData());
    QVERIFY2(seen.trimmed().endsWith("site/bus2/status offline"), seen.right(400).constData());
}

void TestLoggerEndToEnd::unopenablePortEndsWithAMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing device") << QStringList{QStringLiteral("--device"),
                                                   QStringLiteral("/nonexistent/tty")}
                                    << 1 << QByteArray("/nonexistent/tty: ");
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--port"), QStringLiteral("7")}
                                       << 2 << QByteArray("--port takes 1 to 4");
    QTest::newRow("unknown range") << QStringList{QStringLiteral("--range"), QStringLiteral("48")}
                                   << 2 << QByteArray("--range takes 32 or 64");
}

void TestLoggerEndToEnd::unopenablePortEndsWithAMessage()
{
    QFETCH(QStringList, arguments);
    QProcess logger;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    logger.setProcessEnvironment(environment);
    logger.start(loggerPath(), arguments);
    QVERIFY(logger.waitForFinished(10000));
    QTEST(logger.exitCode(), "exitCode");
    QFETCH(QByteArray, message);
    const QByteArray errors = logger.readAllStandardError();
    QVERIFY2(errors.contains(message), errors.constData());
}

QTEST_MAIN(TestLoggerEndToEnd)
#include "tst_logger_endtoend.moc"
