/*
 * Runs the tavrix-board program against a Mosquitto broker, feeds it retained unit states and
 * lines published with mosquitto_pub, and checks what it answers over HTTP, HTTPS, raw TCP and
 * WebSockets. initTestCase writes a shared configuration with two-second timeouts and eight
 * connections per address, publishes the retained state, starts the shared board on a free
 * loopback port, and only then publishes three unretained lines. Most tests use that shared board
 * through url() and m_port. Tests that need other settings or arguments start a board of their own
 * through startBoard or startOwnBoard and terminate it before they return.
 */
#include "support/MosquittoBroker.h"
#include "support/TestCertificates.h"

#include "publish/LineMessage.h"
#include "publish/UnitStateSnapshot.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QWebSocket>

namespace {

// A unit's state and a line as the console's publisher writes them.
QByteArray statePayload(int unit, UnitDisplay::Lamp lamp, bool alarm = false)
{
    // An alarmed unit is published as not acknowledged and a quiet one as acknowledged; the JSON
    // comes from the same snapshot type the console uses.
    UnitStateSnapshot state;
    state.lamp = lamp;
    state.inAlarm = alarm;
    state.acknowledged = !alarm;
    return state.toJson(unit);
}

// The line goes through LineMessage exactly as a line read from the bus would, so its payload has
// the console's format.
QByteArray linePayload(int unit, const QByteArray& text, const QDateTime& time)
{
    return LineMessage::fromBus(unit, time, text).toPayload();
}

} // namespace

namespace {

QString boardPath()
{
    return qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/src/tavrix-board");
}

// Header names are stored in lower case and header() lowers its argument too, so lookups ignore
// case. A status of 0 means no HTTP answer came, for example a refused connection, a failed TLS
// handshake or a timeout.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

// Blocks on a local event loop until the reply finishes, or for at most 10 seconds. Redirects are
// not followed, so a 303 and its Location reach the caller. Any verb goes out without a body. A CA
// file replaces the default trusted certificates with those read from it.
Reply get(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {},
          const QByteArray& verb = "GET", const QString& caFile = QString())
{
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    if (!caFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(caFile));
        request.setSslConfiguration(tls);
    }
    for (const auto& [key, value] : headers)
        request.setRawHeader(key, value);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Without this timer, a board that never answered would keep the loop running forever; after
    // the timeout the unfinished reply is read as it is.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto& [key, value] : reply->rawHeaderPairs())
        result.headers.insert(key.toLower(), value);
    // The reply is deleted while the manager that made it is still in scope.
    delete reply;
    return result;
}

// Publishes with QoS 1 through the mosquitto_pub tool and reports success only when the tool exits
// with 0. With retain set, the broker keeps the message on its topic and hands it to a board that
// subscribes later.
bool publish(int port, const QByteArray& topic, const QByteArray& payload, bool retain = true)
{
    QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                          QString::number(port), QStringLiteral("-q"), QStringLiteral("1"),
                          QStringLiteral("-t"), QString::fromUtf8(topic), QStringLiteral("-m"),
                          QString::fromUtf8(payload)};
    if (retain)
        arguments << QStringLiteral("-r");
    return QProcess::execute(QStringLiteral("mosquitto_pub"), arguments) == 0;
}

// A body that is not a JSON object gives an empty object, so checks on its keys fail instead of
// crashing.
QJsonObject json(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// What a client of raw bytes got: the status of the board's answer (0: none)
// and whether the board then closed the connection.
struct RawAnswer {
    int status = 0;
    bool closed = false;
};

// Each part is written and flushed in turn. The exchange then waits up to 20 seconds for the board
// to close the connection, which is well beyond the two-second timeouts of the shared
// configuration. The status is read from the three characters after the status-line prefix, so
// "HTTP/1.1 431 ..." gives 431.
RawAnswer rawExchange(int port, const QList<QByteArray>& parts)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    // A failed connect returns status 0 and not closed, so the closed check fails.
    if (!socket.waitForConnected(5000))
        return {};
    for (const QByteArray& part : parts) {
        socket.write(part);
        socket.flush();
    }
    QByteArray got;
    (void)QTest::qWaitFor([&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 20000);
    got += socket.readAll();
    RawAnswer answer;
    answer.closed = socket.state() == QAbstractSocket::UnconnectedState;
    if (got.startsWith("HTTP/1.1 "))
        answer.status = got.mid(9, 3).toInt();
    return answer;
}

// A WebSocket opened by hand that never reads a frame nor answers a ping.
bool openSilentPage(QTcpSocket& socket, int port)
{
    // The upgrade request is written by hand and carries no Origin header. Success is a response
    // starting with status 101; peek leaves those bytes unread, and nothing reads the socket
    // afterwards, so no ping is ever answered.
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    return QTest::qWaitFor([&] { return socket.peek(12) == "HTTP/1.1 101"; }, 10000);
}

} // namespace

// The board's HTTP side over a real broker: what the API answers, what it
// refuses, and who may look.
class TestBoardApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void snapshotAndLines();
    void badRequestsGetA4xx_data();
    void badRequestsGetA4xx();
    void theTokenIsAskedForAndChecked();
    void unsafeStartsAreRefused_data();
    void unsafeStartsAreRefused();
    void theWebSocketPushesChangesToTheBoardsOwnPage();
    void servesHttpsWithItsCertificate();
    void abusiveRequestsAreAnsweredThenClosed_data();
    void abusiveRequestsAreAnsweredThenClosed();
    void eachAddressHasAConnectionBudget();
    void aFullBoardClosesThePageHeardFromLongestAgo();
    void aPageThatDoesNotAnswerThePingGoes();

private:
    // Starts a board with the current m_config, the site root and a loopback listen address, and
    // appends any extra arguments. It reports true only once the port accepts connections.
    bool startBoard(QProcess& board, int port, const QStringList& extra = {});
    // A board of its own, with these [Board] settings.
    bool startOwnBoard(QProcess& board, int port, const QByteArray& boardSettings);
    // Builds addresses on the shared board's port, so it is valid only after initTestCase has
    // started that board.
    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
    }

    // Holds the configurations, token files and certificates of every test; the directory goes
    // away with the test object.
    QTemporaryDir m_dir;
    MosquittoBroker m_broker;
    // The configuration passed to every startBoard; startOwnBoard swaps it only while its own
    // board starts.
    QString m_config;
    QProcess m_board;
    int m_port = 0;
};

bool TestBoardApi::startBoard(QProcess& board, int port, const QStringList& extra)
{
    // The board's output is forwarded into the test log rather than captured.
    board.setProcessChannelMode(QProcess::ForwardedChannels);
    board.start(boardPath(), QStringList{QStringLiteral("--config"), m_config, QStringLiteral("--root"),
                                         QStringLiteral("site"), QStringLiteral("--listen"),
                                         QStringLiteral("127.0.0.1:%1").arg(port)}
                                 + extra);
    if (!board.waitForStarted())
        return false;
    // Polls every 50 ms, up to 100 times (about five seconds), and gives up early if the process
    // has already exited.
    for (int i = 0; i < 100 && board.state() == QProcess::Running; ++i) {
        if (acceptsConnections(port))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Writes board-<port>.conf with the broker's [Mqtt] section and only the given [Board] lines. It
// points m_config at that file for the start and then restores the shared path, so later tests
// keep the shared configuration.
bool TestBoardApi::startOwnBoard(QProcess& board, int port, const QByteArray& boardSettings)
{
    const QString config = m_dir.filePath(QStringLiteral("board-%1.conf").arg(port));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[Mqtt]\nHost=127.0.0.1\nPort=" + QByteArray::number(m_broker.port()) + "\n[Board]\n" + boardSettings);
    file.close();
    const QString shared = m_config;
    m_config = config;
    const bool started = startBoard(board, port);
    m_config = shared;
    return started;
}

void TestBoardApi::initTestCase()
{
    // Without the built program every later test would fail for that reason alone, so the run
    // stops here.
    QVERIFY2(QFile::exists(boardPath()), qPrintable(boardPath() + " is not built"));
    QVERIFY(m_broker.start());
    m_config = m_dir.filePath(QStringLiteral("Tavrix.conf"));
    QFile config(m_config);
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Short times and small budgets, so that the bounds show within the test.
    config.write("[Mqtt]\nHost=127.0.0.1\nPort=" + QByteArray::number(m_broker.port())
                 + "\n[Board]\nHeaderTimeout=2\nIdleTimeout=2\nConnectionsPerAddress=8\n");
    config.close();

    // This is the broker's port, not the board's.
    const int port = m_broker.port();
    // These three messages are retained, so the board reads them whenever it subscribes. Unit 12
    // is the only one published in alarm.
    QVERIFY(publish(port, "site/b/status", "online"));
    QVERIFY(publish(port, "site/b/unit/05/state", statePayload(5, UnitDisplay::Lamp::Green)));
    QVERIFY(publish(port, "site/b/unit/12/state", statePayload(12, UnitDisplay::Lamp::Blue, true)));
    m_port = freeLoopbackPort();
    QVERIFY(startBoard(m_board, m_port));
    // The lines are not retained, so they are published after the board has started; a broker
    // passes unretained messages only to clients already subscribed. Their times fall on seconds 1
    // to 3 of the same minute, and later tests check for the third of them.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(publish(port, "site/b/unit/05/line",
                        linePayload(5, "line " + QByteArray::number(i),
                                    QDateTime(QDate(2026, 12, 13), QTime(10, 0, i), QTimeZone::utc())),
                        false));
}

void TestBoardApi::cleanupTestCase()
{
    // The shared board is asked to stop and given five seconds to exit.
    m_board.terminate();
    m_board.waitForFinished(5000);
}

void TestBoardApi::snapshotAndLines()
{
    // The lines reach the board asynchronously through the broker, so the query is retried for up
    // to ten seconds until all three are stored.
    QTRY_VERIFY_WITH_TIMEOUT(json(get(url(QStringLiteral("/api/lines?bus=site/b&unit=05"))).body)
                                     .value(QStringLiteral("lines")).toArray().size() == 3,
                             10000);
    const Reply snapshot = get(url(QStringLiteral("/api/snapshot")));
    QCOMPARE(snapshot.status, 200);
    QCOMPARE(snapshot.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = json(snapshot.body);
    QCOMPARE(body.value(QStringLiteral("broker")).toBool(), true);
    const QJsonArray buses = body.value(QStringLiteral("buses")).toArray();
    QCOMPARE(buses.size(), 1);
    const QJsonObject bus = buses.first().toObject();
    QCOMPARE(bus.value(QStringLiteral("prefix")).toString(), QStringLiteral("site/b"));
    QCOMPARE(bus.value(QStringLiteral("status")).toString(), QStringLiteral("online"));
    const QJsonArray units = bus.value(QStringLiteral("units")).toArray();
    // The units must come in the order 5 then 12, the first green and the second blue.
    QCOMPARE(units.size(), 2);
    QCOMPARE(units.at(0).toObject().value(QStringLiteral("lamp")).toString(), QStringLiteral("green"));
    QCOMPARE(units.at(1).toObject().value(QStringLiteral("lamp")).toString(), QStringLiteral("blue"));
    const QJsonArray alarms = body.value(QStringLiteral("alarms")).toArray();
    // Only unit 12 was published in alarm, so exactly one alarm is listed, and it has empty text.
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms.first().toObject().value(QStringLiteral("unit")).toInt(), 12);
    QCOMPARE(alarms.first().toObject().value(QStringLiteral("text")).toString(), QString());

    const Reply lines = get(url(QStringLiteral("/api/lines?bus=site%2Fb&unit=5&limit=2")));
    QCOMPARE(lines.status, 200);
    const QJsonArray two = json(lines.body).value(QStringLiteral("lines")).toArray();
    QCOMPARE(two.size(), 2);
    QCOMPARE(two.at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("line 2"));
    QCOMPARE(two.at(1).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("line 3"));

    // The page itself, compiled in, with nothing fetched from outside.
    const Reply page = get(url(QStringLiteral("/")));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("<script type=\"module\" src=\"/board.js\">"));
    // The page may hold no absolute links, and its policy header must deny every source by
    // default.
    QVERIFY(!page.body.contains("http://") && !page.body.contains("https://"));
    QVERIFY(page.header("content-security-policy").contains("default-src 'none'"));
    QCOMPARE(get(url(QStringLiteral("/board.js"))).status, 200);
    // Its modules, as scripts of the board's own.
    for (const QString& module : {QStringLiteral("/state.js"), QStringLiteral("/render.js"), QStringLiteral("/socket.js")}) {
        const Reply script = get(url(module));
        QCOMPARE(script.status, 200);
        QCOMPARE(script.header("content-type"), QByteArray("text/javascript; charset=utf-8"));
    }
    QCOMPARE(get(url(QStringLiteral("/board.css"))).status, 200);
}

void TestBoardApi::badRequestsGetA4xx_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("status");
    // An empty host column means the Host header comes from the URL. Each row also needs a JSON
    // body with an "error" key. The unit and limit rows show that a unit of three digits, unit 64,
    // and a limit of 0 or 5000 are all refused.
    QTest::newRow("lines without arguments") << "/api/lines" << QByteArray("GET") << QByteArray() << 400;
    QTest::newRow("unit 64") << "/api/lines?bus=site/b&unit=64" << QByteArray("GET") << QByteArray() << 400;
    QTest::newRow("unit not a number") << "/api/lines?bus=site/b&unit=ab" << QByteArray("GET") << QByteArray() << 400;
    QTest::newRow("unit of three digits") << "/api/lines?bus=site/b&unit=005" << QByteArray("GET") << QByteArray() << 400;
    QTest::newRow("limit 0") << "/api/lines?bus=site/b&unit=05&limit=0" << QByteArray("GET") << QByteArray() << 400;
    QTest::newRow("limit too large") << "/api/lines?bus=site/b&unit=05&limit=5000" << QByteArray("GET") << QByteArray() << 400;
    QTest::newRow("unknown bus") << "/api/lines?bus=site/none&unit=05" << QByteArray("GET") << QByteArray() << 404;
    QTest::newRow("unknown page") << "/etc/passwd" << QByteArray("GET") << QByteArray() << 404;
    QTest::newRow("a write") << "/api/snapshot" << QByteArray("POST") << QByteArray() << 405;
    QTest::newRow("a delete") << "/api/lines?bus=site/b&unit=05" << QByteArray("DELETE") << QByteArray() << 405;
    QTest::newRow("foreign host name") << "/api/snapshot" << QByteArray("GET") << QByteArray("evil.example:8080") << 403;
}

void TestBoardApi::badRequestsGetA4xx()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, host);
    QFETCH(int, status);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!host.isEmpty())
        headers.append({"Host", host});
    const Reply reply = get(url(path), headers, verb);
    QCOMPARE(reply.status, status);
    // After every refusal the board must still be running and still answer a normal request.
    QVERIFY(json(reply.body).contains(QStringLiteral("error")));
    // And the board is still there.
    QCOMPARE(m_board.state(), QProcess::Running);
    QCOMPARE(get(url(QStringLiteral("/api/snapshot"))).status, 200);
}

void TestBoardApi::theTokenIsAskedForAndChecked()
{
    // The file ends in a newline, yet the bearer value without it is accepted below. It is
    // readable by its owner only, because a file readable by others is refused at start.
    const QString tokenFile = m_dir.filePath(QStringLiteral("token"));
    QFile file(tokenFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret-Token\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    QProcess board;
    const int port = freeLoopbackPort();
    QVERIFY(startBoard(board, port, {QStringLiteral("--token-file"), tokenFile}));
    const QUrl snapshot(QStringLiteral("http://127.0.0.1:%1/api/snapshot").arg(port));
    // No credential, a wrong token, the token one character short, and a cookie one character long
    // are all refused, and so is the page itself. Only the exact token gets 200.
    QCOMPARE(get(snapshot).status, 401);
    QCOMPARE(get(snapshot, {{"Authorization", "Bearer wrong"}}).status, 401);
    QCOMPARE(get(snapshot, {{"Authorization", "Bearer s3cret-Toke"}}).status, 401);
    QCOMPARE(get(snapshot, {{"Cookie", "tavrix_board_token=s3cret-Token0"}}).status, 401);
    QCOMPARE(get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))).status, 401);
    QCOMPARE(get(snapshot, {{"Authorization", "Bearer s3cret-Token"}}).status, 200);

    // The page's address with the token: a cookie for the page, and away from the address.
    const Reply entry = get(QUrl(QStringLiteral("http://127.0.0.1:%1/?token=s3cret-Token").arg(port)));
    QCOMPARE(entry.status, 303);
    QCOMPARE(entry.header("location"), QByteArray("/"));
    const QByteArray setCookie = entry.header("set-cookie");
    QVERIFY2(setCookie.contains("HttpOnly") && setCookie.contains("SameSite=Strict"), setCookie.constData());
    const QByteArray cookie = setCookie.left(setCookie.indexOf(';'));
    QCOMPARE(get(snapshot, {{"Cookie", cookie}}).status, 200);
    board.terminate();
    QVERIFY(board.waitForFinished(5000));
}

void TestBoardApi::unsafeStartsAreRefused_data()
{
    // The placeholders %PORT% and %SHARED% are replaced in the test by a free port and by a token
    // file that group and others can read.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("beyond loopback without a token")
        << QStringList{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:%PORT%")}
        << QByteArray("needs an access token");
    QTest::newRow("a token others can read")
        << QStringList{QStringLiteral("--token-file"), QStringLiteral("%SHARED%")}
        << QByteArray("readable or writable by others");
    QTest::newRow("a certificate without its key")
        << QStringList{QStringLiteral("--certificate"), QStringLiteral("%SHARED%")}
        << QByteArray("both a certificate file and its key file");
    QTest::newRow("not an address") << QStringList{QStringLiteral("--listen"), QStringLiteral("here")}
                                    << QByteArray("cannot listen on \"here\"");
}

void TestBoardApi::unsafeStartsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    const QString shared = m_dir.filePath(QStringLiteral("shared-token"));
    QFile file(shared);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("token\n");
    file.close();
    // The group and others may read this file, which is what the second row needs.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const int port = freeLoopbackPort();
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%PORT%"), QString::number(port)).replace(QStringLiteral("%SHARED%"), shared);

    QProcess board;
    // The channels are not forwarded here, so stderr can be read. The board must exit within ten
    // seconds with code 2, name the reason, and leave the port closed.
    board.start(boardPath(), QStringList{QStringLiteral("--config"), m_config} + arguments);
    QVERIFY(board.waitForFinished(10000));
    QCOMPARE(board.exitCode(), 2);
    const QByteArray errors = board.readAllStandardError();
    QVERIFY2(errors.contains(said), errors.constData());
    QVERIFY(!acceptsConnections(port));
}

void TestBoardApi::theWebSocketPushesChangesToTheBoardsOwnPage()
{
    // The constructor's argument sets the Origin header to the board's own address.
    QWebSocket page(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
    QList<QJsonObject> received;
    connect(&page, &QWebSocket::textMessageReceived, this,
            [&received](const QString& text) { received.append(json(text.toUtf8())); });
    page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port)));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first().value(QStringLiteral("type")).toString(), QStringLiteral("snapshot"));

    // The watch is answered on the socket with the unit's stored lines.
    page.sendTextMessage(QStringLiteral(R"({"watch":{"bus":"site/b","unit":5}})"));
    QTRY_COMPARE(received.size(), 2);
    const QJsonObject answer = received.last();
    QCOMPARE(answer.value(QStringLiteral("type")).toString(), QStringLiteral("lines"));
    QCOMPARE(answer.value(QStringLiteral("bus")).toString(), QStringLiteral("site/b"));
    QCOMPARE(answer.value(QStringLiteral("unit")).toInt(), 5);
    const QJsonArray stored = answer.value(QStringLiteral("lines")).toArray();
    QVERIFY(stored.size() >= 3);
    const auto last = LineMessage::fromJson(stored.last().toObject());
    QVERIFY(last);
    QCOMPARE(last->time, QDateTime(QDate(2026, 12, 13), QTime(10, 0, 3), QTimeZone::utc()));
    // A new retained state (yellow) and a line holding markup are published. The scan below keeps
    // the lamp of the last unit seen and the last text found under lines.lines, and waits until
    // both have changed.
    QVERIFY(publish(m_broker.port(), "site/b/unit/05/state", statePayload(5, UnitDisplay::Lamp::Yellow)));
    QVERIFY(publish(m_broker.port(), "site/b/unit/05/line", linePayload(5, "<img src=x>", QDateTime::currentDateTime()), false));
    QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 2, 5000);
    QString lamp;
    QString line;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (const QJsonObject& message : received) {
                                     for (const QJsonValue& unit : message.value(QStringLiteral("units")).toArray())
                                         lamp = unit.toObject().value(QStringLiteral("lamp")).toString();
                                     const QJsonArray lines = message.value(QStringLiteral("lines")).toObject()
                                                                  .value(QStringLiteral("lines")).toArray();
                                     if (!lines.isEmpty())
                                         line = lines.last().toObject().value(QStringLiteral("text")).toString();
                                 }
                                 return lamp == QLatin1String("yellow") && !line.isEmpty();
                             }()),
                             5000);
    // The text must arrive exactly as published, markup included.
    QCOMPARE(line, QStringLiteral("<img src=x>"));

    // A page of another site that opens the board's socket gets nothing.
    QWebSocket foreign(QStringLiteral("http://evil.example"));
    int foreignMessages = 0;
    connect(&foreign, &QWebSocket::textMessageReceived, this, [&foreignMessages] { ++foreignMessages; });
    foreign.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port)));
    QCOMPARE(foreign.state(), QAbstractSocket::ConnectingState);
    QTRY_COMPARE(foreign.state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(300);
    QCOMPARE(foreignMessages, 0);
    QVERIFY2(foreign.errorString().contains(QLatin1String("403")), qPrintable(foreign.errorString()));
}

void TestBoardApi::servesHttpsWithItsCertificate()
{
    const QString dir = m_dir.filePath(QStringLiteral("tls"));
    QVERIFY(QDir().mkpath(dir));
    // The helper writes ca.crt, server.crt and server.key into this directory, and the board is
    // given the server pair.
    QVERIFY(makeCertificates(dir));
    QProcess board;
    const int port = freeLoopbackPort();
    QVERIFY(startBoard(board, port, {QStringLiteral("--certificate"), dir + QStringLiteral("/server.crt"),
                                     QStringLiteral("--key"), dir + QStringLiteral("/server.key")}));
    const QUrl snapshot(QStringLiteral("https://127.0.0.1:%1/api/snapshot").arg(port));
    const QString ca = dir + QStringLiteral("/ca.crt");
    // The first answer may come before the board has reached the broker, so the bus count is
    // retried for up to ten seconds.
    QCOMPARE(get(snapshot, {}, "GET", ca).status, 200);
    // The retained bus comes once the board has reached the broker.
    QTRY_COMPARE_WITH_TIMEOUT(json(get(snapshot, {}, "GET", ca).body).value(QStringLiteral("buses")).toArray().size(),
                              1, 10000);
    // Plain HTTP gets no page from a TLS board.
    QCOMPARE(get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/snapshot").arg(port))).status, 0);
    board.terminate();
    QVERIFY(board.waitForFinished(5000));
}

// One connection each: what it sends, and the status it gets before the board
// closes it (0: closed without an answer).
void TestBoardApi::abusiveRequestsAreAnsweredThenClosed_data()
{
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<int>("status");
    // Every request except the ones that test the Host header carries this single valid Host line.
    const QByteArray host = "Host: 127.0.0.1\r\n";
    const auto one = [](const QByteArray& bytes) { return QList<QByteArray>{bytes}; };
    QByteArray manyFields;
    for (int i = 0; i < 150; ++i)
        manyFields += "X-Field-" + QByteArray::number(i) + ": x\r\n";

    // Each header is over 16 KiB (20000 bytes, against 16384) or has 150 fields. The body of
    // 67108864 bytes is only announced, never sent, so the 413 must come from the Content-Length
    // alone.
    QTest::newRow("header over 16 KiB") << one("GET / HTTP/1.1\r\n" + host + "X-Big: " + QByteArray(20000, 'a') + "\r\n\r\n") << 431;
    QTest::newRow("150 header fields") << one("GET / HTTP/1.1\r\n" + host + manyFields + "\r\n") << 431;
    QTest::newRow("request line over 16 KiB") << one("GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n") << 414;
    QTest::newRow("body of 64 MiB announced") << one("POST /api/snapshot HTTP/1.1\r\n" + host + "Content-Length: 67108864\r\n\r\n") << 413;
    QTest::newRow("HTTP/9.9") << one("GET / HTTP/9.9\r\n" + host + "\r\n") << 400;
    QTest::newRow("HTTP/0.9") << one("GET /\r\n\r\n") << 400;
    QTest::newRow("negative Content-Length") << one("POST / HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n") << 400;
    QTest::newRow("Content-Length with chunked")
        << one("POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
    QTest::newRow("two Content-Lengths") << one("POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n") << 400;
    QTest::newRow("chunked body") << one("POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n") << 411;
    QTest::newRow("two Host headers") << one("GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n") << 400;
    QTest::newRow("no Host") << one("GET / HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("folded field") << one("GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n") << 400;
    QTest::newRow("space before the colon") << one("GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n") << 400;
    QTest::newRow("control character in a field") << one("GET / HTTP/1.1\r\n" + host + "X-A: a\x01b\r\n\r\n") << 400;
    QTest::newRow("absolute target") << one("GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n") << 400;
    // The header's closing blank line is never sent, so the header is never complete and the
    // answer must be 408 once the two-second HeaderTimeout has passed.
    QTest::newRow("slow header") << QList<QByteArray>{"GET / HTTP/1.1\r\n", host} << 408;
    // Nothing is sent at all; the board must close the connection after its idle timeout without
    // answering.
    QTest::newRow("idle socket") << QList<QByteArray>{} << 0;
    // The first request keeps the connection alive and is closed only after the idle timeout,
    // while the HTTP/1.0 request is closed once it has been answered; both must get 200 first.
    QTest::newRow("idle after a kept-alive answer") << one("GET /board.css HTTP/1.1\r\n" + host + "\r\n") << 200;
    QTest::newRow("HTTP/1.0 answered and closed") << one("GET /board.css HTTP/1.0\r\n" + host + "\r\n") << 200;
}

void TestBoardApi::abusiveRequestsAreAnsweredThenClosed()
{
    QFETCH(QList<QByteArray>, parts);
    QFETCH(int, status);
    // Each row must get its status and then a closed connection, and the board must keep serving
    // afterwards.
    const RawAnswer answer = rawExchange(m_port, parts);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.closed);
    QCOMPARE(m_board.state(), QProcess::Running);
    QCOMPARE(get(url(QStringLiteral("/api/snapshot"))).status, 200);
}

void TestBoardApi::eachAddressHasAConnectionBudget()
{
    // The board's test settings give an address 8 connections.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // Eight idle connections fill the budget that the shared configuration gives one address.
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
        QVERIFY(held.back()->waitForConnected(5000));
    }
    QTcpSocket ninth;
    ninth.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
    // The ninth connection must be dropped within 1.5 seconds. That is inside the two-second
    // IdleTimeout, so the eight held sockets are still expected to be open when checked.
    QTRY_COMPARE_WITH_TIMEOUT(ninth.state(), QAbstractSocket::UnconnectedState, 1500);
    for (const auto& socket : held)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    // From another address of this machine the board still answers.
    QTcpSocket other;
    other.bind(QHostAddress(QStringLiteral("127.0.0.2")));
    other.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
    QVERIFY(other.waitForConnected(5000));
    other.write("GET /board.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(other.peek(12) == "HTTP/1.1 200", 5000);
    // Closing the held sockets frees the budget; the snapshot is retried until the board answers
    // the usual address again.
    held.clear();
    QTRY_COMPARE(get(url(QStringLiteral("/api/snapshot"))).status, 200);
}

void TestBoardApi::aFullBoardClosesThePageHeardFromLongestAgo()
{
    QProcess board;
    const int port = freeLoopbackPort();
    // This board allows only three pages. Each of the four pages waits for its first message
    // before the next one opens, so the order of connection is fixed.
    QVERIFY(startOwnBoard(board, port, "Pages=3\n"));
    // The first page is heard from longest ago; the others say what they watch.
    std::vector<std::unique_ptr<QWebSocket>> pages;
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QSignalSpy snapshot(pages.back().get(), &QWebSocket::textMessageReceived);
        pages.back()->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        QVERIFY(snapshot.wait(10000));
        // Pages 1 to 3 send a watch, so page 0 is the one heard from longest ago when the fourth
        // page goes over the limit; it must close while the other three stay.
        if (i > 0)
            pages.back()->sendTextMessage(QStringLiteral(R"({"watch":null})"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(pages[0]->state(), QAbstractSocket::UnconnectedState, 5000);
    for (int i = 1; i < 4; ++i)
        QCOMPARE(pages[i]->state(), QAbstractSocket::ConnectedState);
    board.terminate();
    QVERIFY(board.waitForFinished(5000));
}

void TestBoardApi::aPageThatDoesNotAnswerThePingGoes()
{
    QProcess board;
    const int port = freeLoopbackPort();
    // Pings come every second. The silent socket never reads, so it never answers one. QWebSocket
    // answers pings by itself, so the second page must stay connected while the silent one is
    // closed within ten seconds.
    QVERIFY(startOwnBoard(board, port, "PingInterval=1\n"));
    QTcpSocket silent;
    QVERIFY(openSilentPage(silent, port));
    QWebSocket answering(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QSignalSpy snapshot(&answering, &QWebSocket::textMessageReceived);
    answering.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    QVERIFY(snapshot.wait(10000));
    // Gone after a ping unanswered; the page that answers stays.
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(answering.state(), QAbstractSocket::ConnectedState);
    board.terminate();
    QVERIFY(board.waitForFinished(5000));
}

// The tests open no window, so a guiless main is enough.
QTEST_GUILESS_MAIN(TestBoardApi)
#include "tst_boardapi.moc"
