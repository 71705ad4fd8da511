/*
 * Runs the built tavrix-board program as a child process against a local MQTT broker and a SQLite
 * history the test writes, then checks its HTTP history routes with blocking GET requests.
 * initTestCase starts the broker, creates the schema with HistorySchema::ensure, inserts one bus,
 * one line and one cleared alarm, and starts the shared board on a free loopback port. The
 * table-driven test sends each path to that board and matches both the status and a piece of the
 * compact JSON body. The other tests start boards of their own, one with no usable history and one
 * with a token file, and stop them before returning.
 */
#include "support/MosquittoBroker.h"

#include "history/HistorySchema.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QString boardPath()
{
    // The binary is found from the TAVRIX_BIN_DIR environment variable. If that is unset, the path
    // starts at the filesystem root and initTestCase fails, naming it.
    return qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/src/tavrix-board");
}

struct Reply {
    // Stays 0 when no HTTP answer arrives within the wait.
    int status = 0;
    QJsonObject body;
};

// Blocks in a local event loop until the reply finishes or 15 seconds pass, whichever comes first.
// The body is parsed as a JSON object, and an empty or non-JSON body gives an empty object. The
// Authorization header is set only when one is given, so a call without it tests the route with no
// credentials.
Reply get(const QUrl& url, const QByteArray& authorization = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return result;
}

} // namespace

// The board's history routes over HTTP: what they check of their parameters,
// what they answer from a real history, and what a board without one says.
class TestBoardHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void parametersAreChecked_data();
    void parametersAreChecked();
    void withoutAHistoryTheRoutesSaySo();
    void theTokenGuardsTheHistory();

private:
    bool startBoard(QProcess& board, int port, const QByteArray& settings, const QStringList& extra = {});
    void stopBoard(QProcess& board);
    // Always loopback. pathAndQuery is appended as given, so it must start with a slash and carry
    // its own percent-escaping.
    QUrl url(int port, const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery));
    }

    QTemporaryDir m_dir;
    MosquittoBroker m_broker;
    // Path of the SQLite file written in initTestCase and read by the shared board and the token
    // test.
    QString m_history;
    QProcess m_board;
    // Port of the shared board started in initTestCase.
    int m_port = 0;
};

bool TestBoardHistory::startBoard(QProcess& board, int port, const QByteArray& settings, const QStringList& extra)
{
    // One config file per port, so boards started by different tests do not overwrite each other's
    // settings.
    const QString config = m_dir.filePath(QStringLiteral("board-%1.conf").arg(port));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The [Mqtt] section pointing at the test broker always comes first. settings appends further
    // sections, such as [History], after it.
    file.write("[Mqtt]\nHost=127.0.0.1\nPort=" + QByteArray::number(m_broker.port()) + "\n" + settings);
    file.close();
    // The board's output goes to the test's own output, so its messages appear next to a failed
    // check.
    board.setProcessChannelMode(QProcess::ForwardedChannels);
    board.start(boardPath(), QStringList{QStringLiteral("--config"), config, QStringLiteral("--root"),
                                         QStringLiteral("site"), QStringLiteral("--listen"),
                                         QStringLiteral("127.0.0.1:%1").arg(port)}
                                 + extra);
    if (!board.waitForStarted())
        return false;
    // Polls for up to ten seconds until the port accepts connections or the process exits. Success
    // also needs the process to still be running, so a board that quits at startup fails at once
    // instead of after the full wait.
    return QTest::qWaitFor([&] { return board.state() != QProcess::Running || acceptsConnections(port); }, 10000)
           && board.state() == QProcess::Running;
}

void TestBoardHistory::stopBoard(QProcess& board)
{
    board.terminate();
    // Terminate first so the board can shut down itself, and kill it only if it has not finished
    // within ten seconds.
    if (!board.waitForFinished(10000))
        board.kill();
}

void TestBoardHistory::initTestCase()
{
    QVERIFY2(QFile::exists(boardPath()), qPrintable(boardPath() + " is not built"));
    QVERIFY(m_broker.start());
    m_history = m_dir.filePath(QStringLiteral("history.sqlite"));
    {
        // Inside its own block, so every handle to the writer connection is destroyed before
        // removeDatabase, which Qt needs to remove the connection cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(m_history);
        QVERIFY(db.open());
        QString error;
        QVERIFY2(HistorySchema::ensure(db, &error), qPrintable(error));
        QSqlQuery q(db);
        // Rows are dated an hour before now, in milliseconds since the epoch.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(q.exec(QStringLiteral("INSERT INTO buses (id, prefix, name) VALUES (1, 'site/A', 'Boiler house')")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO lines (bus, unit, at, text, n) VALUES (1, 12, ?, ?, 0)")));
        q.addBindValue(now - 3600000);
        q.addBindValue(QStringLiteral("FIRE ZONE 3"));
        QVERIFY(q.exec());
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO alarms (bus, unit, raised, text, cleared, seen) VALUES (1, 12, ?, ?, ?, ?)")));
        q.addBindValue(now - 3600000);
        q.addBindValue(QStringLiteral("FIRE ZONE 3"));
        // Cleared 42,000 ms after it was raised, which the alarm history row reads back as
        // durationMs 42000.
        q.addBindValue(now - 3600000 + 42000);
        q.addBindValue(now - 3600000);
        QVERIFY(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    m_port = freeLoopbackPort();
    // The shared board gets its history from the config file. The other tests use the --history
    // option or settings of their own.
    QVERIFY(startBoard(m_board, m_port, "[History]\nDatabase=" + m_history.toUtf8() + "\n"));
}

void TestBoardHistory::cleanupTestCase()
{
    stopBoard(m_board);
}

void TestBoardHistory::parametersAreChecked_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // a part of the error, or of the answer

    QTest::newRow("a search") << "/api/search?q=zone" << 200 << "FIRE ZONE 3";
    // A plus in the query string is a space, so this searches for the two words 3 and fire and
    // still finds the line.
    QTest::newRow("words apart, as a form sends them") << "/api/search?q=3+fire" << 200 << "FIRE ZONE 3";
    // An encoded plus reaches the search as a literal character. It matches nothing rather than
    // failing.
    QTest::newRow("a plus is no space") << "/api/search?q=3%2Bfire" << 200 << "\"matches\":[]";
    // Every other parameter here is valid. The range alone is longer than 366 days and causes the
    // 400.
    QTest::newRow("a search of one unit and a range")
        << "/api/search?q=fire&bus=site/A&unit=12&from=2026-01-01T00:00:00Z&to=2099-01-01T00:00:00%2B01:00&limit=5&context=0"
        << 400 << "366 days";
    // Search operators and a stray quote are taken as plain words, so the answer is an empty match
    // list, not an error.
    QTest::newRow("query syntax is words") << "/api/search?q=NEAR(fire%20zone)%20OR%20%22x" << 200 << "\"matches\":[]";
    QTest::newRow("no words") << "/api/search" << 400 << "give q=WORDS";
    QTest::newRow("signs only") << "/api/search?q=%22%20*%20(" << 400 << "no word";
    // 201 characters, one over the limit of 200.
    QTest::newRow("too many characters") << "/api/search?q=" + QString(201, QLatin1Char('a')) << 400 << "at most 200";
    QStringList words;
    for (int i = 1; i <= 17; ++i)
        words << QStringLiteral("w%1").arg(i);
    // Seventeen words joined by plus signs, one over the limit of 16.
    QTest::newRow("too many words") << "/api/search?q=" + words.join(QLatin1Char('+')) << 400 << "at most 16 words";
    QTest::newRow("unit 64") << "/api/search?q=fire&unit=64" << 400 << "0..63";
    // A unit that is not a number gets the same range message as one out of range.
    QTest::newRow("unit not a number") << "/api/search?q=fire&unit=x1" << 400 << "0..63";
    QTest::newRow("a time without its offset") << "/api/search?q=fire&from=2026-12-10T10:00:00" << 400 << "with its offset";
    QTest::newRow("from after to") << "/api/search?q=fire&from=2026-12-10T10:00:00Z&to=2026-12-09T10:00:00Z" << 400
                                   << "from must be before to";
    QTest::newRow("more than a year") << "/api/search?q=fire&from=2025-01-01T00:00:00Z&to=2026-12-10T00:00:00Z" << 400
                                      << "366 days";
    QTest::newRow("limit 0") << "/api/search?q=fire&limit=0" << 400 << "limit is 1..100";
    QTest::newRow("limit 101") << "/api/search?q=fire&limit=101" << 400 << "limit is 1..100";
    QTest::newRow("context 6") << "/api/search?q=fire&context=6" << 400 << "context is 0..5";
    QTest::newRow("a cursor of another shape") << "/api/search?q=fire&before=1;DROP" << 400 << "before is";
    // The expected text is matched against compact JSON, where the quotes around the parameter's
    // name appear escaped.
    QTest::newRow("an unknown parameter") << "/api/search?q=fire&sort=asc" << 400 << "unknown parameter \\\"sort\\\"";
    QTest::newRow("a parameter twice") << "/api/search?q=fire&q=zone" << 400 << "give q once";
    QTest::newRow("an alarm history") << "/api/alarms/history" << 200 << "\"durationMs\":42000";
    // from and to are milliseconds here: a one-second range at the epoch, before any stored row,
    // so the list is empty.
    QTest::newRow("alarms of one unit, ms times") << "/api/alarms/history?bus=site/A&unit=12&from=0&to=1000" << 200
                                                  << "\"alarms\":[]";
    QTest::newRow("alarm limit 501") << "/api/alarms/history?limit=501" << 400 << "limit is 1..500";
    QTest::newRow("alarms take no words") << "/api/alarms/history?q=fire" << 400 << "unknown parameter";
    // A 30-day span is 2,592,000 s. In buckets of 21,600 s, that is six hours each and 120
    // buckets.
    QTest::newRow("a timeline") << "/api/unit/timeline?bus=site/A&unit=12&span=30d" << 200 << "\"bucketSeconds\":21600";
    QTest::newRow("a timeline without its unit") << "/api/unit/timeline?bus=site/A" << 400 << "needs bus=PREFIX and unit=NN";
    QTest::newRow("a timeline of a week") << "/api/unit/timeline?bus=site/A&unit=12&span=7d" << 400 << "span is 24h or 30d";
    // A well-formed bus that is not in the buses table gets 404, not 400.
    QTest::newRow("a timeline of a bus not kept") << "/api/unit/timeline?bus=site/none&unit=12" << 404
                                                  << "no bus \\\"site/none\\\"";
}

void TestBoardHistory::parametersAreChecked()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, says);
    const Reply reply = get(url(m_port, path));
    // Expected pieces are written as compact JSON text, with no spaces after colons, because that
    // is the form compared here.
    const QString text = QString::fromUtf8(QJsonDocument(reply.body).toJson(QJsonDocument::Compact));
    // On failure, the message shows the status and the body together.
    QVERIFY2(reply.status == status, qPrintable(QString::number(reply.status) + QLatin1Char(' ') + text));
    QVERIFY2(text.contains(says), qPrintable(text));
}

void TestBoardHistory::withoutAHistoryTheRoutesSaySo()
{
    QProcess board;
    const int port = freeLoopbackPort();
    const QString missing = m_dir.filePath(QStringLiteral("nothing-here.sqlite"));
    // The file named by --history does not exist. The board must start anyway and answer the
    // history routes with 503.
    QVERIFY(startBoard(board, port, QByteArray(), {QStringLiteral("--history"), missing}));
    for (const char* path : {"/api/search?q=fire", "/api/alarms/history", "/api/unit/timeline?bus=site/A&unit=1"}) {
        const Reply reply = get(url(port, QLatin1String(path)));
        QCOMPARE(reply.status, 503);
        QVERIFY2(reply.body.value(QStringLiteral("error")).toString().contains(QLatin1String("no history at")),
                 qPrintable(reply.body.value(QStringLiteral("error")).toString()));
    }
    // Bad parameters are still told as such.
    QCOMPARE(get(url(port, QStringLiteral("/api/search"))).status, 400);
    // The live board is unchanged.
    QCOMPARE(get(url(port, QStringLiteral("/api/snapshot"))).status, 200);
    // Asking the history routes must not create the missing database file.
    QVERIFY(!QFile::exists(missing));
    stopBoard(board);

    // A history setting the board cannot use costs the search, not the board.
    QProcess unusable;
    const int other = freeLoopbackPort();
    // A database setting that is not a file path the board can open.
    QVERIFY(startBoard(unusable, other, "[History]\nDatabase=mysql://db.example/history\n"));
    const Reply refused = get(url(other, QStringLiteral("/api/search?q=fire")));
    QCOMPARE(refused.status, 503);
    QVERIFY2(refused.body.value(QStringLiteral("error")).toString().contains(QLatin1String("[History] Database")),
             qPrintable(refused.body.value(QStringLiteral("error")).toString()));
    QCOMPARE(get(url(other, QStringLiteral("/api/snapshot"))).status, 200);
    stopBoard(unusable);
}

void TestBoardHistory::theTokenGuardsTheHistory()
{
    const QString tokenFile = m_dir.filePath(QStringLiteral("board.token"));
    QFile token(tokenFile);
    QVERIFY(token.open(QIODevice::WriteOnly));
    token.write("s3cret-history-token\n");
    token.close();
    // The token file is made readable and writable by its owner only, before the board is started
    // with it.
    QVERIFY(QFile::setPermissions(tokenFile, QFile::ReadOwner | QFile::WriteOwner));
    QProcess board;
    const int port = freeLoopbackPort();
    QVERIFY(startBoard(board, port, "[History]\nDatabase=" + m_history.toUtf8() + "\n",
                       {QStringLiteral("--token-file"), tokenFile}));
    QCOMPARE(get(url(port, QStringLiteral("/api/search?q=fire"))).status, 401);
    // A token in the query string is refused. Only the Authorization header is accepted.
    QCOMPARE(get(url(port, QStringLiteral("/api/search?q=fire&token=s3cret-history-token"))).status, 401);
    QCOMPARE(get(url(port, QStringLiteral("/api/alarms/history")), "Bearer wrong").status, 401);
    const Reply allowed = get(url(port, QStringLiteral("/api/search?q=fire")), "Bearer s3cret-history-token");
    QCOMPARE(allowed.status, 200);
    // The one seeded line is the single match.
    QCOMPARE(allowed.body.value(QStringLiteral("matches")).toArray().size(), 1);
    stopBoard(board);
}

QTEST_GUILESS_MAIN(TestBoardHistory)
#include "tst_boardhistory.moc"
