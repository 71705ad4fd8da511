#include "support/MosquittoBroker.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int patienceMs = 15000;

QString example(const QString& name)
{
    return QStringLiteral(TAVRIX_SOURCE_DIR "/packaging/mosquitto/") + name;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Client {
    QString user;
    QString password;
};

} // namespace

// The example broker configuration of packaging/mosquitto, run by a real
// mosquitto: each bus logger may write only under its own prefix, the board
// only read, and nobody without a password anything.
class TestBrokerAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void onlyABussOwnLoggerWritesUnderItsPrefix();
    void onlyTheBoardSendsABusCommands();

private:
    // mosquitto_pub's exit code for one retained QoS 1 message.
    int publish(const Client& client, const QString& topic, const QString& payload);
    // What `client` reads of `filter`: the retained messages, up to a live
    // `probe` that the board publishes once the reader is in.
    QByteArray readUntilProbe(const Client& client, const QString& filter, const QString& probe);

    QTemporaryDir m_dir;
    int m_port = 0;
    QProcess m_broker;
    const Client m_boiler{QStringLiteral("bus-boiler"), QStringLiteral("boiler-secret")};
    const Client m_hall{QStringLiteral("bus-hall"), QStringLiteral("hall-secret")};
    const Client m_board{QStringLiteral("board"), QStringLiteral("board-secret")};
};

void TestBrokerAccess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString passwords = m_dir.filePath(QStringLiteral("tavrix.passwd"));
    for (const Client& client : {m_boiler, m_hall, m_board}) {
        QStringList arguments{QStringLiteral("-b"), passwords, client.user, client.password};
        if (!QFile::exists(passwords))
            arguments.prepend(QStringLiteral("-c"));
        QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"), arguments), 0);
    }
    QFile::setPermissions(passwords, QFile::ReadOwner | QFile::WriteOwner);
    const QString acl = m_dir.filePath(QStringLiteral("tavrix.acl"));
    QVERIFY(QFile::copy(example(QStringLiteral("tavrix.acl")), acl));

    // The example as it stands, but on a free loopback port with the files
    // here, and as the user running the test.
    QByteArray config = readFile(example(QStringLiteral("tavrix.conf")));
    QVERIFY(config.contains("\nlistener 1883\n"));
    m_port = freeLoopbackPort();
    config.replace("\nlistener 1883\n", "\nlistener " + QByteArray::number(m_port) + " 127.0.0.1\n");
    config.replace("/etc/mosquitto/tavrix.passwd", passwords.toUtf8());
    config.replace("/etc/mosquitto/tavrix.acl", acl.toUtf8());
    const passwd* user = ::getpwuid(::getuid());
    config += "user " + QByteArray(user ? user->pw_name : "root") + "\npersistence false\n";
    QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config);
    file.close();

    m_broker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), file.fileName()});
    QVERIFY(m_broker.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(m_port), patienceMs);
}

void TestBrokerAccess::cleanupTestCase()
{
    m_broker.terminate();
    m_broker.waitForFinished(10000);
}

int TestBrokerAccess::publish(const Client& client, const QString& topic, const QString& payload)
{
    QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                          QString::number(m_port), QStringLiteral("-q"), QStringLiteral("1"),
                          QStringLiteral("-r"), QStringLiteral("-t"), topic, QStringLiteral("-m"),
                          payload};
    if (!client.user.isEmpty())
        arguments << QStringLiteral("-u") << client.user << QStringLiteral("-P") << client.password;
    return QProcess::execute(QStringLiteral("mosquitto_pub"), arguments);
}

// Forgeries first (another bus's alarm list, state and acknowledgement, the
// board's word, an anonymous client), then each bus's own messages; the
// board reads the retained messages afterwards: only the owners' are there.
// (A forged QoS 1 message is acknowledged and dropped by the broker, so
// mosquitto_pub's exit code says nothing of it: what the board sees does.)
void TestBrokerAccess::onlyABussOwnLoggerWritesUnderItsPrefix()
{
    const QString boiler = QStringLiteral("tavrix/site-a/boiler");
    const QString hall = QStringLiteral("tavrix/site-a/hall");
    struct Forgery {
        Client client;
        QString topic;
    };
    const Forgery forgeries[] = {
        {m_hall, boiler + QStringLiteral("/alarms")},
        {m_hall, boiler + QStringLiteral("/unit/12/state")},
        {m_hall, boiler + QStringLiteral("/journal")},
        {m_board, boiler + QStringLiteral("/status")},
        {m_board, QStringLiteral("tavrix/site-a/board/status")},
        {m_boiler, QStringLiteral("tavrix/site-a/other/status")},
    };
    for (const Forgery& forgery : forgeries)
        publish(forgery.client, forgery.topic, QStringLiteral("FORGED"));
    // Without a password the broker refuses the connection itself.
    QVERIFY(publish(Client{}, boiler + QStringLiteral("/status"), QStringLiteral("FORGED")) != 0);

    QCOMPARE(publish(m_boiler, boiler + QStringLiteral("/status"), QStringLiteral("online")), 0);
    QCOMPARE(publish(m_hall, hall + QStringLiteral("/status"), QStringLiteral("online")), 0);

    QProcess reader;
    reader.start(QStringLiteral("mosquitto_sub"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(m_port), QStringLiteral("-u"), m_board.user, QStringLiteral("-P"),
                  m_board.password, QStringLiteral("-t"), QStringLiteral("tavrix/#"),
                  QStringLiteral("-v")});
    QVERIFY(reader.waitForStarted());
    // The retained messages come right after the subscription, before
    // anything published later: once the boiler's probe is there, they all are.
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QProcess::execute(QStringLiteral("mosquitto_pub"),
                              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                               QString::number(m_port), QStringLiteral("-u"), m_boiler.user,
                               QStringLiteral("-P"), m_boiler.password, QStringLiteral("-t"),
                               boiler + QStringLiteral("/probe"), QStringLiteral("-m"),
                               QStringLiteral("probe")});
            reader.waitForReadyRead(200);
            seen += reader.readAllStandardOutput();
            return seen.contains("/probe probe\n");
        }(),
        patienceMs);
    reader.terminate();
    QVERIFY(reader.waitForFinished(5000));
    QVERIFY2(seen.contains("tavrix/site-a/boiler/status online\n"), seen.constData());
    QVERIFY2(seen.contains("tavrix/site-a/hall/status online\n"), seen.constData());
    QVERIFY2(!seen.contains("FORGED"), seen.constData());
}

QByteArray TestBrokerAccess::readUntilProbe(const Client& client, const QString& filter, const QString& probe)
{
    QProcess reader;
    reader.start(QStringLiteral("mosquitto_sub"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(m_port), QStringLiteral("-u"), client.user, QStringLiteral("-P"),
                  client.password, QStringLiteral("-t"), filter, QStringLiteral("-v")});
    if (!reader.waitForStarted())
        return {};
    QByteArray seen;
    const QByteArray mark = probe.toUtf8() + " probe\n";
    // The caller's checks say what was missed when the probe never came.
    (void)QTest::qWaitFor(
        [&] {
            QProcess::execute(QStringLiteral("mosquitto_pub"),
                              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                               QString::number(m_port), QStringLiteral("-u"), m_board.user,
                               QStringLiteral("-P"), m_board.password, QStringLiteral("-t"), probe,
                               QStringLiteral("-m"), QStringLiteral("probe")});
            reader.waitForReadyRead(200);
            seen += reader.readAllStandardOutput();
            return seen.contains(mark);
        },
        patienceMs);
    reader.terminate();
    reader.waitForFinished(5000);
    return seen;
}

// A bus takes commands from <prefix>/command/#: the board's user may write
// there, another bus's logger and an anonymous client may not, and each bus
// reads its own commands.
void TestBrokerAccess::onlyTheBoardSendsABusCommands()
{
    const QString boiler = QStringLiteral("tavrix/site-a/boiler/command/");
    const QString hall = QStringLiteral("tavrix/site-a/hall/command/");
    publish(m_hall, boiler + QStringLiteral("acknowledge"), QStringLiteral("FORGED"));
    QVERIFY(publish(Client{}, boiler + QStringLiteral("shelve"), QStringLiteral("FORGED")) != 0);
    QCOMPARE(publish(m_board, boiler + QStringLiteral("acknowledge"), QStringLiteral("BOARD")), 0);
    QCOMPARE(publish(m_board, hall + QStringLiteral("acknowledge"), QStringLiteral("HALL")), 0);

    const QByteArray boilerReads = readUntilProbe(m_boiler, boiler + QStringLiteral("#"), boiler + QStringLiteral("probe"));
    QVERIFY2(boilerReads.contains("tavrix/site-a/boiler/command/acknowledge BOARD\n"), boilerReads.constData());
    QVERIFY2(!boilerReads.contains("FORGED"), boilerReads.constData());
    const QByteArray hallReads = readUntilProbe(m_hall, hall + QStringLiteral("#"), hall + QStringLiteral("probe"));
    QVERIFY2(hallReads.contains("HALL"), hallReads.constData());
}

QTEST_GUILESS_MAIN(TestBrokerAccess)
#include "tst_brokeraccess.moc"
