/*
 * Serves the board over HTTP and WebSockets. HttpListener hands each parsed request to handle,
 * which runs it through gate (host, token, socket origin, method), then sends upgrades to
 * PageSockets and looks up the path in the routes table. Pages and scripts come from compiled-in
 * resources, and live state comes from BoardModel. The snapshot JSON and its hello frame are built
 * at most once between batches and cleared by sendBatch. modelChanged arms a single-shot timer so
 * a batch goes out at most once per batchIntervalMs, carrying the shared changes plus the lines of
 * the unit each page watches.
 */
#include "board/BoardServer.h"

#include "board/BoardCommands.h"
#include "board/BoardModel.h"
#include "board/HistoryApi.h"
#include "board/HttpConnection.h"
#include "board/HttpListener.h"
#include "link/ThreadCheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QMessageAuthenticationCode>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QByteArray cookieName = "tavrix_board_token";

QByteArray cookie(const QByteArray& cookies, const QByteArray& name)
{
    // The first item whose name matches wins, and absence gives an empty value: "a=1;
    // tavrix_board_token=xyz" gives "xyz".
    for (const QByteArray& part : cookies.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.startsWith(name + '='))
            return item.mid(name.size() + 1);
    }
    return {};
}

QByteArray resource(const QString& name)
{
    // Read from the Qt resource tree under :/board/; a missing resource gives an empty body, which
    // is still served with status 200.
    QFile file(QStringLiteral(":/board/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The host part of a Host header or an Origin ("http://h:p" -> "h").
QByteArray hostName(QByteArray text)
{
    const qsizetype scheme = text.indexOf("://");
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    if (text.startsWith('[')) // [::1]:8080
        return text.left(text.indexOf(']') + 1);
    const qsizetype colon = text.indexOf(':');
    return colon >= 0 ? text.left(colon) : text;
}

QByteArray hostAndPort(QByteArray text)
{
    const qsizetype scheme = text.indexOf("://");
    return scheme >= 0 ? text.mid(scheme + 3) : text;
}

} // namespace

// handle compares paths exactly, query excluded; the script paths share one handler that takes the
// file name from the path.
const BoardServer::Route BoardServer::routes[] = {
    {"/", &BoardServer::servePage},
    {"/board.js", &BoardServer::serveScript},
    {"/state.js", &BoardServer::serveScript},
    {"/render.js", &BoardServer::serveScript},
    {"/socket.js", &BoardServer::serveScript},
    {"/history.js", &BoardServer::serveScript},
    {"/timeline.js", &BoardServer::serveScript},
    {"/commands.js", &BoardServer::serveScript},
    {"/board.css", &BoardServer::serveStyle},
    {"/api/snapshot", &BoardServer::serveSnapshot},
    {"/api/lines", &BoardServer::serveLines},
    {"/api/command", &BoardServer::serveCommand},
    {"/api/search", &BoardServer::serveHistory},
    {"/api/alarms/history", &BoardServer::serveHistory},
    {"/api/unit/timeline", &BoardServer::serveHistory},
};

BoardServer::BoardServer(BoardModel& model, const BoardOptions& options, QObject* parent)
    : QObject(parent), m_model(model), m_options(options)
{
    // Every part is parented to this server, and the bound hits of all of them arrive at the one
    // boundHit signal.
    m_listener = new HttpListener(options.limits, this);
    connect(m_listener, &HttpListener::requestReady, this, &BoardServer::handle);
    connect(m_listener, &HttpListener::boundHit, this, &BoardServer::boundHit);
    m_pages = new PageSockets(options.limits, this);
    connect(m_pages, &PageSockets::opened, this, &BoardServer::pageOpened);
    connect(m_pages, &PageSockets::said, this, &BoardServer::pageSaid);
    connect(m_pages, &PageSockets::boundHit, this, &BoardServer::boundHit);
    m_history = new HistoryApi(options.historyDatabase, options.historyProblem, this);
    connect(m_history, &HistoryApi::boundHit, this, &BoardServer::boundHit);
    m_commands = new BoardCommands(model, m_options, this);
    connect(m_commands, &BoardCommands::boundHit, this, &BoardServer::boundHit);
    // Every page hears the answers; a page shows those of its own commands.
    connect(m_commands, &BoardCommands::resultReady, this, [this](const QJsonObject& result) {
        // The frame is built once per result and the same bytes go to every open page.
        const QByteArray frame = PageSockets::textFrame(QJsonDocument(result).toJson(QJsonDocument::Compact));
        for (PageSockets::Page& page : m_pages->pages())
            m_pages->send(page, frame);
    });
    m_batch = new QTimer(this);
    // Single-shot and started only when idle (see modelChanged), so changes that arrive close
    // together go out in one batch.
    m_batch->setSingleShot(true);
    connect(m_batch, &QTimer::timeout, this, &BoardServer::sendBatch);
}

BoardServer::~BoardServer() = default;

bool BoardServer::start(QString* error)
{
    if (m_options.tls()) {
        QFile certificateFile(m_options.certificateFile);
        QFile keyFile(m_options.keyFile);
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the certificate or its key");
            return false;
        }
        const QSslCertificate certificate(certificateFile.readAll(), QSsl::Pem);
        const QByteArray keyText = keyFile.readAll();
        // An RSA key is tried first, then EC; only when both fail is the key null.
        QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) {
            *error = QStringLiteral("%1 or %2 is not a PEM certificate and key")
                         .arg(m_options.certificateFile, m_options.keyFile);
            return false;
        }
        m_listener->useTls(certificate, key);
    }
    // m_port is set only when listen succeeds, so the zero test below catches a failed listen.
    if (m_listener->listen(m_options.listenAddress, m_options.listenPort))
        m_port = m_listener->serverPort();
    if (m_port == 0) {
        *error = QStringLiteral("cannot listen on %1:%2 (in use, or not an address of this machine)")
                     .arg(m_options.listenAddress.toString())
                     .arg(m_options.listenPort);
        return false;
    }
    return true;
}

QByteArray BoardServer::pageToken(const QByteArray& accessToken)
{
    // An HMAC-SHA256 of a fixed text, keyed with the access token and given as 64 hex characters.
    // The server recomputes it from the token, so nothing is stored, and only a page served to
    // that user carries it.
    return QMessageAuthenticationCode::hash("tavrix-board page", accessToken, QCryptographicHash::Sha256).toHex();
}

bool BoardServer::hostAllowed(const QByteArray& host) const
{
    if (m_options.needsToken())
        return true; // the token decides
    // Loopback without a token: only this machine's names, so a page of
    // another site that renamed itself to 127.0.0.1 (DNS rebinding) gets nothing.
    const QByteArray name = hostName(host).toLower();
    // Lower-cased, so "LOCALHOST:8080" passes too; IPv6 loopback keeps its brackets from hostName.
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool BoardServer::authorized(const HttpRequest& request) const
{
    // With no users configured, every request is authorized.
    return !m_options.needsToken() || user(request) != nullptr;
}

const BoardUsers::User* BoardServer::user(const HttpRequest& request) const
{
    const BoardUsers& users = m_options.users;
    const QByteArray bearer = request.field("authorization");
    // The order is bearer header, then cookie, then query token; the first one that matches a user
    // wins.
    if (bearer.startsWith("Bearer ")) {
        if (const BoardUsers::User* found = users.match(bearer.mid(7).trimmed()))
            return found;
    }
    const QByteArray fromCookie = cookie(request.field("cookie"), cookieName);
    if (!fromCookie.isEmpty()) {
        // Decoded because servePage stores the token percent-encoded in the cookie.
        if (const BoardUsers::User* found = users.match(QByteArray::fromPercentEncoding(fromCookie)))
            return found;
    }
    // On the page's address only: elsewhere it would stay in logs and histories.
    if (request.url.path() != QLatin1String("/") && request.url.path() != QLatin1String("/ws"))
        return nullptr;
    const QString fromQuery = QUrlQuery(request.url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    return fromQuery.isEmpty() ? nullptr : users.match(fromQuery.toUtf8());
}

void BoardServer::reply(HttpConnection& connection, int status, const QByteArray& type, const QByteArray& body,
                        const QList<QPair<QByteArray, QByteArray>>& extra)
{
    // These headers go on every reply; the caller's extra fields are appended after them.
    QList<QPair<QByteArray, QByteArray>> fields{{"Cache-Control", "no-store"},
                                                 {"X-Content-Type-Options", "nosniff"},
                                                 {"Referrer-Policy", "no-referrer"},
                                                 {"X-Frame-Options", "DENY"}};
    fields += extra;
    connection.respond(status, type, body, fields);
}

void BoardServer::replyError(HttpConnection& connection, int status, const QString& text)
{
    const QJsonObject body{{QStringLiteral("error"), text}};
    QList<QPair<QByteArray, QByteArray>> extra;
    // A 401 names the bearer scheme so that clients know how to authenticate.
    if (status == 401)
        extra.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"tavrix-board\"")));
    reply(connection, status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact), extra);
}

BoardServer::Refusal BoardServer::gate(const HttpRequest& request) const
{
    // The order matters: the host and token are checked for every request, including socket
    // upgrades, before any path or method check.
    if (!hostAllowed(request.field("host")))
        return {403, QStringLiteral("unknown host")};
    if (!authorized(request))
        return {401, QStringLiteral("access token missing or wrong")};
    if (request.webSocketUpgrade()) {
        // A browser names the page that opens a socket: only the board's own.
        const QByteArray origin = request.field("origin");
        if (request.url.path() != QLatin1String("/ws"))
            return {404, QStringLiteral("no such socket")};
        // A missing Origin (a non-browser client) passes; one that is present must equal the Host,
        // host and port, ignoring case.
        if (!origin.isEmpty() && hostAndPort(origin).toLower() != request.field("host").toLower())
            return {403, QStringLiteral("not the board's page")};
        int status = 0;
        // The handshake's own checks decide the rest; a zero status lets handle adopt the socket.
        const QString text = PageSockets::refusal(request, &status);
        return {status, text};
    }
    // Operators' commands are POSTed to their own address; the rest is read-only.
    const bool command = request.url.path() == QLatin1String("/api/command");
    // Every other method is refused, HEAD included: only GET for reading and POST for commands.
    if (request.method != (command ? "POST" : "GET"))
        return {405, command ? QStringLiteral("commands are POSTed") : QStringLiteral("the board is read-only")};
    return {};
}

void BoardServer::handle(HttpConnection* connection, const HttpRequest& request)
{
    TAVRIX_ON_OWN_THREAD(this);
    const Refusal refusal = gate(request);
    // A 405 is answered here rather than by replyError, because it must carry an Allow header
    // naming the accepted method.
    if (refusal.status == 405) {
        const bool command = request.url.path() == QLatin1String("/api/command");
        const QJsonObject body{{QStringLiteral("error"), refusal.text}};
        reply(*connection, 405, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact),
              {{"Allow", command ? "POST" : "GET"}});
        return;
    }
    if (refusal.status != 0) {
        replyError(*connection, refusal.status, refusal.text);
        return;
    }
    if (request.webSocketUpgrade()) {
        // The socket leaves the HTTP connection for PageSockets, which serves it from then on.
        m_pages->adopt(connection->takeSocket(), request);
        return;
    }
    const QString path = request.url.path();
    for (const Route& route : routes) {
        // Only the path is compared, so "/board.js?v=2" still reaches serveScript.
        if (path == QLatin1String(route.path)) {
            (this->*route.serve)(*connection, request);
            return;
        }
    }
    replyError(*connection, 404, QStringLiteral("no such page"));
}

void BoardServer::servePage(HttpConnection& connection, const HttpRequest& request)
{
    // The token given on the address becomes a cookie, and leaves the address.
    const BoardUsers::User* who = user(request);
    // Only a matched query token leads here. The 303 to "/" moves it into an HttpOnly,
    // SameSite=Strict cookie (Secure under TLS), so the token leaves the address bar.
    if (who && QUrlQuery(request.url).hasQueryItem(QStringLiteral("token"))) {
        QByteArray setCookie = cookieName + '=' + who->token.toPercentEncoding()
                               + "; Path=/; HttpOnly; SameSite=Strict";
        if (m_options.tls())
            setCookie += "; Secure";
        reply(connection, 303, "text/plain", "", {{"Location", "/"}, {"Set-Cookie", setCookie}});
        return;
    }
    // Read once per process; each operator gets a copy with the meta tags added.
    static const QByteArray page = resource(QStringLiteral("board.html"));
    QByteArray shown = page;
    // An operator's page knows who it acts for, and its page token.
    if (who && who->isOperator) {
        // The tags go after this exact charset tag; if the resource lacks that text, the page goes
        // out unchanged.
        shown.replace("<meta charset=\"utf-8\">",
                      "<meta charset=\"utf-8\">\n<meta name=\"tavrix-role\" content=\"operator\">"
                      "\n<meta name=\"tavrix-user\" content=\"" + who->name.toUtf8() + "\">"
                      "\n<meta name=\"tavrix-page\" content=\"" + pageToken(who->token) + "\">");
    }
    // The strict content policy goes only on the page, which loads its scripts and styles from
    // this server alone.
    reply(connection, 200, "text/html; charset=utf-8", shown,
          {{"Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"}});
}

void BoardServer::serveScript(HttpConnection& connection, const HttpRequest& request)
{
    // The page's modules, compiled in: board.js imports the others.
    reply(connection, 200, "text/javascript; charset=utf-8", resource(request.url.path().mid(1)));
}

void BoardServer::serveStyle(HttpConnection& connection, const HttpRequest&)
{
    static const QByteArray style = resource(QStringLiteral("board.css"));
    reply(connection, 200, "text/css; charset=utf-8", style);
}

const QByteArray& BoardServer::snapshot()
{
    // Made once between two batches: a page that opens meanwhile gets it,
    // and the next batch brings what changed since.
    if (m_snapshot.isEmpty())
        m_snapshot = m_model.snapshotJson();
    return m_snapshot;
}

void BoardServer::serveSnapshot(HttpConnection& connection, const HttpRequest&)
{
    reply(connection, 200, "application/json", snapshot());
}

// /api/lines?bus=PREFIX&unit=NN&limit=N
void BoardServer::serveLines(HttpConnection& connection, const HttpRequest& request)
{
    const QUrlQuery query(request.url);
    const QString bus = query.queryItemValue(QStringLiteral("bus"), QUrl::FullyDecoded);
    const QString unitText = query.queryItemValue(QStringLiteral("unit"));
    const QString limitText = query.queryItemValue(QStringLiteral("limit"));
    bool ok = false;
    const int unit = unitText.toInt(&ok);
    // The unit is one or two digits from 0 to 63: "7" and "07" pass, while "007", "64" and "-1"
    // are refused.
    if (bus.isEmpty() || !ok || unitText.size() > 2 || unit < 0 || unit > 63) {
        replyError(connection, 400, QStringLiteral("give bus=PREFIX&unit=NN (00..63)"));
        return;
    }
    int limit = 100;
    // Absent, the limit is 100; present but empty or non-numeric, it is refused.
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        limit = limitText.toInt(&ok);
        if (!ok || limit < 1 || limit > 1000) {
            replyError(connection, 400, QStringLiteral("limit is 1..1000"));
            return;
        }
    }
    const auto lines = m_model.lines(bus, unit, limit);
    // An empty optional means the model knows no such bus.
    if (!lines) {
        replyError(connection, 404, QStringLiteral("no such bus"));
        return;
    }
    const QJsonObject body{{QStringLiteral("bus"), bus}, {QStringLiteral("unit"), unit},
                           {QStringLiteral("lines"), *lines}};
    reply(connection, 200, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The history's answers come later, from its reader's thread; the
// connection may be gone by then.
void BoardServer::serveHistory(HttpConnection& connection, const HttpRequest& request)
{
    HistoryAsk::Kind kind{};
    // Only the three history paths are routed here, so the path names a known kind.
    HistoryApi::kindOf(request.url.path(), &kind);
    // The QPointer becomes null if the connection is destroyed before the answer comes, and the
    // answer is then dropped.
    m_history->ask(kind, request.url, [this, to = QPointer<HttpConnection>(&connection)](int status, const QByteArray& body) {
        if (to)
            reply(*to, status, "application/json", body);
    });
}

void BoardServer::pageOpened(PageSockets::Page& page)
{
    TAVRIX_ON_OWN_THREAD(this);
    // The snapshot with its type in front, framed once for the pages that
    // open until the next batch.
    if (m_helloFrame.isEmpty()) {
        QByteArray hello = snapshot();
        // The type goes in after the opening brace, so it becomes the object's first member.
        hello.insert(1, "\"type\":\"snapshot\",");
        m_helloFrame = PageSockets::textFrame(hello);
    }
    m_pages->send(page, m_helloFrame);
}

// A page says which unit's lines it shows: {"watch":{"bus":"...","unit":12}}
// or {"watch":null}. Nothing else is listened to. The watch is answered on
// the socket with the unit's stored lines, and its live lines follow in the
// batches from the next one on: one channel, so none comes twice or not at all.
void BoardServer::pageSaid(PageSockets::Page& page, const QString& message)
{
    // Text that is not a JSON object gives an empty object and is ignored.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    if (!object.contains(QStringLiteral("watch")))
        return;
    const QJsonObject watch = object.value(QStringLiteral("watch")).toObject();
    page.watchedBus = watch.value(QStringLiteral("bus")).toString().left(1024);
    // A missing or non-numeric unit, as in {"watch":null}, becomes -1, which ends the watch.
    page.watchedUnit = watch.value(QStringLiteral("unit")).toInt(-1);
    if (page.watchedUnit < 0 || page.watchedUnit > 63) {
        page.watchedUnit = -1;
        return;
    }
    // The lines the model took since the last batch are in this answer: the
    // next batch leaves them out for this page.
    page.linesAnswered = m_model.newLineCount(page.watchedBus, page.watchedUnit);
    const QJsonObject answer{{QStringLiteral("type"), QStringLiteral("lines")},
                             {QStringLiteral("bus"), page.watchedBus},
                             {QStringLiteral("unit"), page.watchedUnit},
                             {QStringLiteral("lines"),
                              m_model.lines(page.watchedBus, page.watchedUnit, watchHistoryLines)
                                  .value_or(QJsonArray())}};
    m_pages->send(page, PageSockets::textFrame(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}

void BoardServer::modelChanged()
{
    TAVRIX_ON_OWN_THREAD(this);
    // A batch is already pending and will carry this change as well.
    if (m_batch->isActive())
        return;
    // Before the first batch, the wait is zero. Otherwise the timer waits for the rest of the
    // interval: with batchIntervalMs of 200 and the last batch 150 ms ago, it waits 50; after more
    // than 200, it waits 0.
    const qint64 since = m_lastBatch.isValid() ? m_lastBatch.elapsed() : batchIntervalMs;
    m_batch->start(static_cast<int>(std::max<qint64>(0, batchIntervalMs - since)));
}

void BoardServer::sendBatch()
{
    TAVRIX_ON_OWN_THREAD(this);
    // With nothing to send, m_lastBatch is not restarted, so the next change can go out at once.
    if (!m_model.hasChanges())
        return;
    m_lastBatch.start();
    QJsonObject changes = m_model.takeChanges();
    const std::deque<BoardModel::Line> lines = m_model.takeLines();
    changes.insert(QStringLiteral("type"), QStringLiteral("changes"));
    // Both caches are cleared so that pages opening from now on get a snapshot that includes these
    // changes.
    m_snapshot.clear();
    m_helloFrame.clear();
    const QByteArray common = PageSockets::textFrame(QJsonDocument(changes).toJson(QJsonDocument::Compact));
    // changes always holds "type"; only with more members does it say anything to a page that has
    // no lines of its own.
    const bool commonSays = changes.size() > 1;

    m_pages->trimBacklog();
    for (PageSockets::Page& client : m_pages->pages()) {
        QJsonArray watched;
        if (client.watchedUnit >= 0) {
            std::vector<const LineMessage*> own;
            for (const BoardModel::Line& line : lines) {
                if (line.unit == client.watchedUnit && line.bus == client.watchedBus)
                    own.push_back(&line.line);
            }
            // Those the watch's answer carried already, then at most the newest maxLinesPerBatch.
            const size_t answered = std::min(own.size(), static_cast<size_t>(client.linesAnswered));
            const size_t first = std::max(answered, own.size() - std::min(own.size(), size_t(maxLinesPerBatch)));
            for (size_t k = first; k < own.size(); ++k)
                watched.append(own[k]->toJson());
        }
        // Reset for every page, so a watch's count applies only to the batch that follows it.
        client.linesAnswered = 0;
        if (watched.isEmpty()) {
            if (commonSays)
                m_pages->send(client, common);
            continue;
        }
        // A page with lines of its own gets its own copy of the changes, framed for that page
        // alone.
        QJsonObject own = changes;
        own.insert(QStringLiteral("lines"),
                   QJsonObject{{QStringLiteral("bus"), client.watchedBus},
                               {QStringLiteral("unit"), client.watchedUnit},
                               {QStringLiteral("lines"), watched}});
        m_pages->send(client, PageSockets::textFrame(QJsonDocument(own).toJson(QJsonDocument::Compact)));
    }
}

// POST /api/command: an operator's Acknowledge or Shelve from the board's
// own page. The token says who; a browser sends the cookie with a request of
// any site, so the request must also name the board as its Origin, come as
// JSON (a form of another site cannot) and carry the page token that only
// the board's page holds.
void BoardServer::serveCommand(HttpConnection& connection, const HttpRequest& request)
{
    const BoardUsers::User* who = user(request);
    const QString peer = connection.peer().toString();
    const auto refuse = [&](int status, const QString& text) {
        emit boundHit(QStringLiteral("command refused: ") + text, peer);
        replyError(connection, status, text);
    };
    if (!who || !who->isOperator) {
        refuse(403, QStringLiteral("only an operator may act on alarms"));
        return;
    }
    const QByteArray origin = request.field("origin");
    const QByteArray site = request.field("sec-fetch-site");
    // The Origin is required here, unlike for sockets; a Sec-Fetch-Site header, when sent, must
    // say same-origin.
    if (origin.isEmpty() || hostAndPort(origin).toLower() != request.field("host").toLower()
        || (!site.isEmpty() && site != "same-origin")) {
        refuse(403, QStringLiteral("not the board's page"));
        return;
    }
    // A prefix match, so "application/json; charset=utf-8" passes.
    if (!request.field("content-type").toLower().startsWith("application/json")) {
        refuse(415, QStringLiteral("a command is sent as application/json"));
        return;
    }
    const QByteArray given = request.field("x-tavrix-page");
    const QByteArray expected = pageToken(who->token);
    // The sizes and every byte of the expected token are folded into one value without stopping
    // early, so the loop runs the same length wherever the two differ; missing bytes of a shorter
    // given token count as zero.
    unsigned difference = static_cast<unsigned>(given.size() ^ expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned>(expected[i] ^ (i < given.size() ? given[i] : 0));
    if (difference != 0) {
        refuse(403, QStringLiteral("the page token is missing or wrong: reload the page"));
        return;
    }
    // The answer's status and body are passed on as they are; the command's later result reaches
    // every page through resultReady.
    const BoardCommands::Answer answer =
        m_commands->submit(*who, request.body, connection.peer(), QDateTime::currentDateTimeUtc());
    reply(connection, answer.status, "application/json", QJsonDocument(answer.body).toJson(QJsonDocument::Compact));
}
