/*
 * Drives BoardCommands against a BoardModel that init seeds with one online bus and one
 * unacknowledged alarm, and watches its signals with QSignalSpy. Each test builds its own
 * BoardCommands from the model and m_options, calls submit with a user, a JSON request, a client
 * address and a time, and checks the returned status and body against what was emitted on send,
 * journal, resultReady or boundHit. The bus's answer is fed back through take with a topic and
 * payload. Expiry is driven by calling expire with explicit times, so no test depends on the wall
 * clock.
 */
#include "board/BoardCommands.h"
#include "board/BoardModel.h"
#include "board/BoardOptions.h"
#include "publish/BoardCommandResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// The board's side of an operator's command: what it sends for which
// request, what it refuses, and how the bus's answer (or its silence) is told.
class TestBoardCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void requests_data();
    void requests();
    void theAnswerOfTheBusIsTold();
    void aCommandNobodyAnswersIsToldOnce();
    void eachUserHasARate();

private:
    QByteArray request(const QJsonObject& changes = {}) const;

    // A fixed instant passed as the current time everywhere, so a command's expiry can be compared
    // exactly with m_now plus BoardCommand::lifetimeSeconds.
    QDateTime m_now = QDateTime(QDate(2026, 12, 13), QTime(14, 5, 0), Qt::UTC);
    // Must equal the raised time of the alarm seeded in init. A request is matched to a shown
    // alarm by bus, unit and this time, so changing one without the other turns the 202 rows into
    // 404.
    const QString m_raised = QStringLiteral("2026-12-13T14:01:03.250Z");
    std::unique_ptr<BoardModel> m_model;
    BoardOptions m_options;
    // The third field separates the two users: the one with true may submit, and the one with
    // false is answered 403 in the viewer row.
    const BoardUsers::User m_operator{QStringLiteral("jdoe"), "0123456789abcdef", true};
    const BoardUsers::User m_viewer{QStringLiteral("kim"), "fedcba9876543210", false};
};

void TestBoardCommands::init()
{
    // A fresh model for each test function and each data row, so one test's rate window and
    // pending commands cannot leak into the next.
    m_model = std::make_unique<BoardModel>("site");
    const QJsonArray alarms{QJsonObject{{QStringLiteral("unit"), 12}, {QStringLiteral("name"), QString()},
                                        {QStringLiteral("raised"), m_raised}, {QStringLiteral("text"), QStringLiteral("FIRE")},
                                        {QStringLiteral("cleared"), QJsonValue()}, {QStringLiteral("acknowledged"), false},
                                        {QStringLiteral("acknowledgedAt"), QJsonValue()}, {QStringLiteral("by"), QJsonValue()}}};
    // Both messages are retained. The bus must be known and its alarm list taken before any
    // request can name unit 12.
    QVERIFY(m_model->take("site/A/status", "online", true, m_now));
    QVERIFY(m_model->take("site/A/alarms", QJsonDocument(alarms).toJson(QJsonDocument::Compact), true, m_now));
    // Reset because tests set commandKey or trustedPrefixes on this shared member.
    m_options = BoardOptions();
}

QByteArray TestBoardCommands::request(const QJsonObject& changes) const
{
    QJsonObject object{{QStringLiteral("action"), QStringLiteral("acknowledge")}, {QStringLiteral("bus"), QStringLiteral("site/A")},
                       {QStringLiteral("unit"), 12}, {QStringLiteral("raised"), m_raised}};
    // Keys in changes replace those of the base acknowledge request, so a row states only what
    // differs. An empty object gives the plain acknowledge of unit 12 on site/A.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void TestBoardCommands::requests_data()
{
    QTest::addColumn<bool>("byOperator");
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QStringList>("trusted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("topic"); // of the command sent, empty: none

    const QJsonObject none;
    QTest::newRow("acknowledge") << true << none << QStringList() << 202 << QByteArray("site/A/command/acknowledge");
    QTest::newRow("shelve") << true
                            << QJsonObject{{QStringLiteral("action"), QStringLiteral("shelve")},
                                           {QStringLiteral("minutes"), 60}, {QStringLiteral("reason"), QStringLiteral("service")}}
                            << QStringList() << 202 << QByteArray("site/A/command/shelve");
    QTest::newRow("by a viewer") << false << none << QStringList() << 403 << QByteArray();
    QTest::newRow("unknown action") << true << QJsonObject{{QStringLiteral("action"), QStringLiteral("clear")}}
                                    << QStringList() << 400 << QByteArray();
    QTest::newRow("shelve without a reason") << true
                                             << QJsonObject{{QStringLiteral("action"), QStringLiteral("shelve")},
                                                            {QStringLiteral("minutes"), 60}}
                                             << QStringList() << 400 << QByteArray();
    // The raised time is under a second away from m_raised, and the request still gets 404: the
    // match is exact, not to the nearest second.
    QTest::newRow("an alarm the board does not show")
        << true << QJsonObject{{QStringLiteral("raised"), QStringLiteral("2026-12-13T14:01:04.000Z")}} << QStringList()
        << 404 << QByteArray();
    QTest::newRow("another bus") << true << QJsonObject{{QStringLiteral("bus"), QStringLiteral("site/B")}}
                                 << QStringList() << 404 << QByteArray();
    // The bus is in the model, but setting trustedPrefixes to another prefix makes the command
    // refuse it with the same 404 as an unknown bus.
    QTest::newRow("a bus outside the trusted prefixes") << true << none << QStringList{QStringLiteral("site/hall")}
                                                        << 404 << QByteArray();
}

void TestBoardCommands::requests()
{
    QFETCH(bool, byOperator);
    QFETCH(QJsonObject, changes);
    QFETCH(QStringList, trusted);
    QFETCH(int, status);
    QFETCH(QByteArray, topic);
    // Set before BoardCommands is built from m_options.
    m_options.trustedPrefixes = trusted;
    BoardCommands commands(*m_model, m_options);
    QSignalSpy sent(&commands, &BoardCommands::send);
    QSignalSpy journal(&commands, &BoardCommands::journal);

    const auto answer = commands.submit(byOperator ? m_operator : m_viewer, request(changes),
                                        QHostAddress(QStringLiteral("10.0.0.7")), m_now);
    QCOMPARE(answer.status, status);
    // A refused request sends nothing and writes no journal line. An accepted one does each
    // exactly once.
    QCOMPARE(sent.size(), topic.isEmpty() ? 0 : 1);
    QCOMPARE(journal.size(), topic.isEmpty() ? 0 : 1);
    if (topic.isEmpty()) {
        QVERIFY(answer.body.contains(QStringLiteral("error")));
        return;
    }
    const auto message = sent.first().at(0).value<MqttMessage>();
    QCOMPARE(message.topic, topic);
    // Commands are sent unretained, so the broker does not replay them to a later subscriber.
    QVERIFY(!message.retain);
    QString why;
    const auto command = BoardCommand::fromPayload(message.payload, &why);
    QVERIFY2(command, qPrintable(why));
    // The id in the HTTP answer is the id inside the sent payload, and a later result is matched
    // by that id.
    QCOMPARE(QString::fromLatin1(command->id), answer.body.value(QStringLiteral("id")).toString());
    QCOMPARE(command->user, QStringLiteral("jdoe"));
    QCOMPARE(command->unit, 12);
    QCOMPARE(command->expires, m_now.addSecs(BoardCommand::lifetimeSeconds));
    // These rows set no commandKey, so the command carries no mac.
    QVERIFY(command->mac.isEmpty());
    QVERIFY2(journal.first().at(0).toString().contains(QStringLiteral("from jdoe (10.0.0.7) to site/A: ")),
             qPrintable(journal.first().at(0).toString()));
}

void TestBoardCommands::theAnswerOfTheBusIsTold()
{
    // With a key set, the sent command carries a signature that signedWith checks against the same
    // key.
    m_options.commandKey = "the site's command key";
    BoardCommands commands(*m_model, m_options);
    QSignalSpy sent(&commands, &BoardCommands::send);
    QSignalSpy results(&commands, &BoardCommands::resultReady);
    const auto answer = commands.submit(m_operator, request(), QHostAddress::LocalHost, m_now);
    QCOMPARE(answer.status, 202);
    QString why;
    const auto command = BoardCommand::fromPayload(sent.first().at(0).value<MqttMessage>().payload, &why);
    QVERIFY(command->signedWith(m_options.commandKey));

    BoardCommandResult result;
    result.id = command->id;
    result.action = "acknowledge";
    result.unit = 12;
    result.user = QStringLiteral("jdoe");
    result.done = true;
    result.text = QStringLiteral("acknowledged");
    // Another bus's word on it is not the answer.
    QVERIFY(commands.take("site/B/commandresult", result.toPayload(), m_now));
    QCOMPARE(results.size(), 0);
    // The command itself, as the broker shows it to every reader, is not the model's.
    QVERIFY(commands.take("site/A/command/acknowledge", sent.first().at(0).value<MqttMessage>().payload, m_now));
    // take returns false for a topic it leaves to the model, such as a unit state. It returns true
    // for the command and result topics even when it ignores them.
    QVERIFY(!commands.take("site/A/unit/12/state", "{}", m_now));
    QVERIFY(commands.take("site/A/commandresult", result.toPayload(), m_now));
    QCOMPARE(results.size(), 1);
    const QJsonObject told = results.first().at(0).toJsonObject();
    QCOMPARE(told.value(QStringLiteral("type")).toString(), QStringLiteral("commandResult"));
    QCOMPARE(told.value(QStringLiteral("id")).toString(), QString::fromLatin1(command->id));
    QCOMPARE(told.value(QStringLiteral("bus")).toString(), QStringLiteral("site/A"));
    QVERIFY(told.value(QStringLiteral("done")).toBool());
    // Told once: a second answer to the same id is nobody's.
    QVERIFY(commands.take("site/A/commandresult", result.toPayload(), m_now));
    QCOMPARE(results.size(), 1);
}

void TestBoardCommands::aCommandNobodyAnswersIsToldOnce()
{
    BoardCommands commands(*m_model, m_options);
    QSignalSpy results(&commands, &BoardCommands::resultReady);
    QSignalSpy journal(&commands, &BoardCommands::journal);
    QCOMPARE(commands.submit(m_operator, request(), QHostAddress::LocalHost, m_now).status, 202);
    // At exactly the lifetime the command is still pending. It lapses only once the time is past
    // it.
    commands.expire(m_now.addSecs(BoardCommand::lifetimeSeconds));
    QCOMPARE(results.size(), 0);
    commands.expire(m_now.addSecs(BoardCommand::lifetimeSeconds + 1));
    // The second late call finds nothing pending, so the unanswered command is reported once, with
    // done false.
    commands.expire(m_now.addSecs(BoardCommand::lifetimeSeconds + 10));
    QCOMPARE(results.size(), 1);
    QVERIFY(!results.first().at(0).toJsonObject().value(QStringLiteral("done")).toBool());
    QVERIFY2(journal.last().at(0).toString().contains(QStringLiteral("not done, no answer from the bus in 60 s")),
             qPrintable(journal.last().at(0).toString()));
}

void TestBoardCommands::eachUserHasARate()
{
    BoardCommands commands(*m_model, m_options);
    QSignalSpy bounds(&commands, &BoardCommands::boundHit);
    QList<int> statuses;
    // Thirty-one requests from the same user, one second apart. The first thirty are accepted
    // within the minute, the thirty-first gets 429, and boundHit fires once.
    for (int i = 0; i < 31; ++i)
        statuses << commands.submit(m_operator, request(), QHostAddress::LocalHost, m_now.addSecs(i)).status;
    QCOMPARE(statuses.count(202), 30);
    QCOMPARE(statuses.last(), 429);
    QCOMPARE(bounds.size(), 1);
    BoardUsers::User other = m_operator;
    other.name = QStringLiteral("lee");
    // A second user at 31 s is not counted against the first user's thirty.
    QCOMPARE(commands.submit(other, request(), QHostAddress::LocalHost, m_now.addSecs(31)).status, 202);
    // A minute after the first, the first user may send again.
    QCOMPARE(commands.submit(m_operator, request(), QHostAddress::LocalHost, m_now.addSecs(60)).status, 202);
}

QTEST_GUILESS_MAIN(TestBoardCommands)
#include "tst_boardcommands.moc"
