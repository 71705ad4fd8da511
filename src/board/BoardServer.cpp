#include "board/BoardServer.h"

#include "board/BoardModel.h"
#include "link/ThreadCheck.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace {

const QByteArray cookieName = "tavrix_board_token";

QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    const auto headers = request.headers();
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray cookie(const QByteArray& cookies, const QByteArray& name)
{
    for (const QByteArray& part : cookies.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.startsWith(name + '='))
            return item.mid(name.size() + 1);
    }
    return {};
}

QByteArray resource(const QString& name)
{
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

BoardServer::BoardServer(BoardModel& model, const BoardOptions& options, QObject* parent)
    : QAbstractHttpServer(parent), m_model(model), m_options(options)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &BoardServer::acceptWebSockets);
    m_batch = new QTimer(this);
    m_batch->setSingleShot(true);
    connect(m_batch, &QTimer::timeout, this, &BoardServer::sendBatch);
}

BoardServer::~BoardServer()
{
    // Taken off the list first: a socket says disconnected() as it goes.
    const std::vector<Client> clients = std::move(m_clients);
    m_clients.clear();
    for (const Client& client : clients) {
        client.socket->disconnect(this);
        delete client.socket;
    }
}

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
        QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) {
            *error = QStringLiteral("%1 or %2 is not a PEM certificate and key")
                         .arg(m_options.certificateFile, m_options.keyFile);
            return false;
        }
        sslSetup(certificate, key);
    }
    m_port = listen(m_options.listenAddress, m_options.listenPort);
    if (m_port == 0) {
        *error = QStringLiteral("cannot listen on %1:%2 (in use, or not an address of this machine)")
                     .arg(m_options.listenAddress.toString())
                     .arg(m_options.listenPort);
        return false;
    }
    return true;
}

bool BoardServer::tokenMatches(const QByteArray& given) const
{
    // Compared in a time that does not tell how much of it was right.
    const QByteArray& token = m_options.token;
    unsigned difference = static_cast<unsigned>(given.size() ^ token.size());
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned>(token[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

bool BoardServer::hostAllowed(const QByteArray& host) const
{
    if (!m_options.token.isEmpty())
        return true; // the token decides
    // Loopback without a token: only this machine's names, so a page of
    // another site that renamed itself to 127.0.0.1 (DNS rebinding) gets nothing.
    const QByteArray name = hostName(host).toLower();
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool BoardServer::authorized(const QHttpServerRequest& request) const
{
    if (m_options.token.isEmpty())
        return true;
    const QByteArray bearer = header(request, "authorization");
    if (bearer.startsWith("Bearer ") && tokenMatches(bearer.mid(7).trimmed()))
        return true;
    const QByteArray fromCookie = cookie(header(request, "cookie"), cookieName);
    if (!fromCookie.isEmpty() && tokenMatches(QByteArray::fromPercentEncoding(fromCookie)))
        return true;
    // On the page's address only: elsewhere it would stay in logs and histories.
    if (request.url().path() != QLatin1String("/") && request.url().path() != QLatin1String("/ws"))
        return false;
    const QString fromQuery = request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    return !fromQuery.isEmpty() && tokenMatches(fromQuery.toUtf8());
}

void BoardServer::reply(const QHttpServerRequest& request, QTcpSocket* socket, int status,
                        const QByteArray& type, const QByteArray& body,
                        const QList<QPair<QByteArray, QByteArray>>& extra)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("X-Frame-Options", "DENY");
    for (const auto& [key, value] : extra)
        responder.writeHeader(key, value);
    responder.writeBody(body);
}

void BoardServer::replyError(const QHttpServerRequest& request, QTcpSocket* socket, int status,
                             const QString& text)
{
    const QJsonObject body{{QStringLiteral("error"), text}};
    QList<QPair<QByteArray, QByteArray>> extra;
    if (status == 401)
        extra.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"tavrix-board\"")));
    reply(request, socket, status, "application/json",
          QJsonDocument(body).toJson(QJsonDocument::Compact), extra);
}

bool BoardServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    TAVRIX_ON_OWN_THREAD(this);
    const QString path = request.url().path();
    const bool upgrade = header(request, "upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    int status = 0;
    QString refusal;
    if (!hostAllowed(header(request, "host"))) {
        status = 403;
        refusal = QStringLiteral("unknown host");
    } else if (!authorized(request)) {
        status = 401;
        refusal = QStringLiteral("access token missing or wrong");
    } else if (upgrade) {
        // A browser names the page that opens a socket: only the board's own.
        const QByteArray origin = header(request, "origin");
        if (path != QLatin1String("/ws")) {
            status = 404;
            refusal = QStringLiteral("no such socket");
        } else if (!origin.isEmpty() && hostAndPort(origin).toLower() != header(request, "host").toLower()) {
            status = 403;
            refusal = QStringLiteral("not the board's page");
        } else if (static_cast<int>(m_clients.size()) >= maxClients) {
            status = 503;
            refusal = QStringLiteral("too many pages");
        }
    }
    if (upgrade) {
        // Accepted, the server hands the socket over (acceptWebSockets);
        // refused, it asks missingHandler() for the answer.
        m_refusalStatus = status;
        m_refusal = refusal;
        return status == 0;
    }
    if (status != 0) {
        replyError(request, socket, status, refusal);
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        reply(request, socket, 405, "application/json", "{\"error\":\"the board is read-only\"}",
              {{"Allow", "GET"}});
        return true;
    }

    if (path == QLatin1String("/")) {
        // The token given on the address becomes a cookie, and leaves the address.
        if (!m_options.token.isEmpty() && request.query().hasQueryItem(QStringLiteral("token"))) {
            QByteArray setCookie = cookieName + '=' + m_options.token.toPercentEncoding()
                                   + "; Path=/; HttpOnly; SameSite=Strict";
            if (m_options.tls())
                setCookie += "; Secure";
            reply(request, socket, 303, "text/plain", "", {{"Location", "/"}, {"Set-Cookie", setCookie}});
            return true;
        }
        reply(request, socket, 200, "text/html; charset=utf-8", resource(QStringLiteral("board.html")),
              {{"Content-Security-Policy",
                "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"}});
        return true;
    }
    // The page's modules: board.js imports the others.
    static const QStringList scripts{QStringLiteral("/board.js"), QStringLiteral("/state.js"),
                                     QStringLiteral("/render.js"), QStringLiteral("/socket.js")};
    if (scripts.contains(path)) {
        reply(request, socket, 200, "text/javascript; charset=utf-8", resource(path.mid(1)));
        return true;
    }
    if (path == QLatin1String("/board.css")) {
        reply(request, socket, 200, "text/css; charset=utf-8", resource(QStringLiteral("board.css")));
        return true;
    }
    if (path == QLatin1String("/api/snapshot")) {
        reply(request, socket, 200, "application/json",
              QJsonDocument(m_model.snapshot()).toJson(QJsonDocument::Compact));
        return true;
    }
    if (path == QLatin1String("/api/lines")) {
        serveLines(request, socket);
        return true;
    }
    replyError(request, socket, 404, QStringLiteral("no such page"));
    return true;
}

void BoardServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (m_refusalStatus != 0)
        replyError(request, socket, m_refusalStatus, m_refusal);
    else
        replyError(request, socket, 404, QStringLiteral("no such page"));
    m_refusalStatus = 0;
}

// /api/lines?bus=PREFIX&unit=NN&limit=N
void BoardServer::serveLines(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QUrlQuery query = request.query();
    const QString bus = query.queryItemValue(QStringLiteral("bus"), QUrl::FullyDecoded);
    const QString unitText = query.queryItemValue(QStringLiteral("unit"));
    const QString limitText = query.queryItemValue(QStringLiteral("limit"));
    bool ok = false;
    const int unit = unitText.toInt(&ok);
    if (bus.isEmpty() || !ok || unitText.size() > 2 || unit < 0 || unit > 63) {
        replyError(request, socket, 400, QStringLiteral("give bus=PREFIX&unit=NN (00..63)"));
        return;
    }
    int limit = 100;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        limit = limitText.toInt(&ok);
        if (!ok || limit < 1 || limit > 1000) {
            replyError(request, socket, 400, QStringLiteral("limit is 1..1000"));
            return;
        }
    }
    const auto lines = m_model.lines(bus, unit, limit);
    if (!lines) {
        replyError(request, socket, 404, QStringLiteral("no such bus"));
        return;
    }
    const QJsonObject body{{QStringLiteral("bus"), bus}, {QStringLiteral("unit"), unit},
                           {QStringLiteral("lines"), *lines}};
    reply(request, socket, 200, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void BoardServer::acceptWebSockets()
{
    TAVRIX_ON_OWN_THREAD(this);
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket)
            continue;
        QWebSocket* client = socket.release();
        client->setParent(nullptr);
        client->setMaxAllowedIncomingMessageSize(4096);
        client->setMaxAllowedIncomingFrameSize(4096);
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& message) { clientSaid(client, message); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                           [client](const Client& c) { return c.socket == client; }),
                            m_clients.end());
            client->deleteLater();
        });
        m_clients.push_back(Client{client, QString(), -1});
        QJsonObject hello = m_model.snapshot();
        hello.insert(QStringLiteral("type"), QStringLiteral("snapshot"));
        send(m_clients.back(), QJsonDocument(hello).toJson(QJsonDocument::Compact));
    }
}

// A page says which unit's lines it shows: {"watch":{"bus":"...","unit":12}}
// or {"watch":null}. Nothing else is listened to. The watch is answered on
// the socket with the unit's stored lines, and its live lines follow in the
// batches from the next one on: one channel, so none comes twice or not at all.
void BoardServer::clientSaid(QWebSocket* socket, const QString& message)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const Client& c) { return c.socket == socket; });
    if (it == m_clients.end())
        return;
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    if (!object.contains(QStringLiteral("watch")))
        return;
    const QJsonObject watch = object.value(QStringLiteral("watch")).toObject();
    it->watchedBus = watch.value(QStringLiteral("bus")).toString();
    it->watchedUnit = watch.value(QStringLiteral("unit")).toInt(-1);
    if (it->watchedUnit < 0 || it->watchedUnit > 63) {
        it->watchedUnit = -1;
        return;
    }
    // The lines the model took since the last batch are in this answer: the
    // next batch leaves them out for this page.
    it->linesAnswered = m_model.newLineCount(it->watchedBus, it->watchedUnit);
    const QJsonObject answer{{QStringLiteral("type"), QStringLiteral("lines")},
                             {QStringLiteral("bus"), it->watchedBus},
                             {QStringLiteral("unit"), it->watchedUnit},
                             {QStringLiteral("lines"),
                              m_model.lines(it->watchedBus, it->watchedUnit, watchHistoryLines)
                                  .value_or(QJsonArray())}};
    send(*it, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void BoardServer::modelChanged()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (m_batch->isActive())
        return;
    const qint64 since = m_lastBatch.isValid() ? m_lastBatch.elapsed() : batchIntervalMs;
    m_batch->start(static_cast<int>(std::max<qint64>(0, batchIntervalMs - since)));
}

void BoardServer::sendBatch()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_model.hasChanges())
        return;
    m_lastBatch.start();
    QJsonObject changes = m_model.takeChanges();
    const std::deque<BoardModel::Line> lines = m_model.takeLines();
    changes.insert(QStringLiteral("type"), QStringLiteral("changes"));
    const QByteArray common = QJsonDocument(changes).toJson(QJsonDocument::Compact);
    const bool commonSays = changes.size() > 1;

    for (size_t i = 0; i < m_clients.size(); ++i) {
        Client& client = m_clients[i];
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
        client.linesAnswered = 0;
        if (watched.isEmpty()) {
            if (commonSays)
                send(client, common);
            continue;
        }
        QJsonObject own = changes;
        own.insert(QStringLiteral("lines"),
                   QJsonObject{{QStringLiteral("bus"), client.watchedBus},
                               {QStringLiteral("unit"), client.watchedUnit},
                               {QStringLiteral("lines"), watched}});
        send(client, QJsonDocument(own).toJson(QJsonDocument::Compact));
    }
}

void BoardServer::send(Client& client, const QByteArray& text)
{
    if (client.socket->bytesToWrite() > maxClientBacklog) {
        // Closed behind the batch; its disconnected() takes it off the list.
        QWebSocket* socket = client.socket;
        QMetaObject::invokeMethod(
            socket,
            [socket] { socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("not reading")); },
            Qt::QueuedConnection);
        return;
    }
    client.socket->sendTextMessage(QString::fromUtf8(text));
}
