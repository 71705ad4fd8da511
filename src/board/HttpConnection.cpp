/*
 * Serves one accepted TCP socket as an HTTP/1.1 connection, one request at a time. Bytes go
 * through m_reader inside a socket transaction until a request is complete or refused.
 * requestReady hands the request out, and the handler's respond() writes the answer. Each phase
 * (Reading, Handling, Writing, Idle) sets m_deadlineMs, which timeOut() acts on when called. After
 * the last byte is written, a keep-alive connection goes Idle for the next request and any other
 * connection closes; closed is emitted once, from finish() or takeSocket().
 */
#include "board/HttpConnection.h"

#include <QDateTime>
#include <QTcpSocket>

HttpConnection::HttpConnection(QTcpSocket* socket, const ServerLimits& limits, qint64 nowMs, QObject* parent)
    : QObject(parent), m_socket(socket), m_limits(limits), m_reader(limits), m_openedMs(nowMs),
      m_deadlineMs(nowMs + limits.headerTimeoutMs)
{
    m_socket->setParent(this);
    m_peer = m_socket->peerAddress();
    bool v4 = false;
    const quint32 address = m_peer.toIPv4Address(&v4);
    if (v4) // ::ffff:a.b.c.d counts as a.b.c.d
        m_peer = QHostAddress(address);
    // Qt stops reading from the system past this: a request is never held
    // beyond its caps, whatever the client sends.
    m_socket->setReadBufferSize(limits.headerBytes + limits.bodyBytes + 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpConnection::close);
    // The transaction keeps the bytes read for this request inside the socket until respond() or
    // takeSocket() commits them.
    m_socket->startTransaction();
}

HttpConnection::~HttpConnection() = default;

qint64 HttpConnection::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void HttpConnection::setPhase(Phase phase, int timeoutMs)
{
    m_phase = phase;
    m_deadlineMs = now() + timeoutMs;
}

void HttpConnection::readMore()
{
    if (!m_socket)
        return;
    if (m_phase == Phase::Idle && m_socket->bytesAvailable() > 0) {
        // The next request has begun: it has the header timeout from now.
        m_reader.reset();
        m_socket->startTransaction();
        setPhase(Phase::Reading, m_limits.headerTimeoutMs);
    }
    if (m_phase != Phase::Reading)
        return; // one request at a time: the next waits in the socket
    switch (m_reader.read(*m_socket)) {
    case HttpRequestReader::Result::NeedMore:
        return;
    case HttpRequestReader::Result::Refused:
        emit refused(this, m_reader.status(), m_reader.reason());
        // A refused request's error reply is the last one on this connection. m_phase is set to
        // Handling directly because respond() answers only in that phase.
        m_keepAlive = false;
        m_phase = Phase::Handling;
        respond(m_reader.status(), "application/json",
                "{\"error\":\"" + m_reader.reason() + "\"}");
        return;
    case HttpRequestReader::Result::Complete:
        m_keepAlive = m_reader.request().keepAlive();
        // From here the write timeout bounds how long the handler may take before it calls
        // respond().
        setPhase(Phase::Handling, m_limits.writeTimeoutMs);
        emit requestReady(this, m_reader.request());
        return;
    }
}

void HttpConnection::respond(int status, const QByteArray& type, const QByteArray& body,
                             const QList<QPair<QByteArray, QByteArray>>& fields)
{
    // A second respond() for the same request finds the phase Writing and does nothing, as does a
    // call after the connection has closed.
    if (m_phase != Phase::Handling || !m_socket)
        return;
    m_socket->commitTransaction();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : fields)
        head += name + ": " + value + "\r\n";
    head += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    m_socket->write(head);
    m_socket->write(body); // a large body is shared with the socket, not copied
    setPhase(Phase::Writing, m_limits.writeTimeoutMs);
    if (!m_keepAlive)
        m_socket->disconnectFromHost(); // after what is written
    // Settles the phase at once in case the write has already completed; otherwise bytesWritten
    // calls written() again later.
    written();
}

void HttpConnection::written()
{
    if (m_phase != Phase::Writing || !m_socket)
        return;
    if (m_socket->bytesToWrite() > 0) {
        setPhase(Phase::Writing, m_limits.writeTimeoutMs); // it takes: more time
        return;
    }
    if (!m_keepAlive)
        return; // the close follows the last byte
    setPhase(Phase::Idle, m_limits.idleTimeoutMs);
    if (m_socket->bytesAvailable() > 0) // a pipelined request
        QMetaObject::invokeMethod(this, &HttpConnection::readMore, Qt::QueuedConnection);
}

void HttpConnection::timeOut()
{
    // A 408 goes only to a client that has sent part of a request; an idle or silent client is
    // simply closed.
    if (m_socket && m_phase == Phase::Reading && m_reader.started()) {
        m_keepAlive = false;
        m_phase = Phase::Handling;
        respond(408, "application/json", "{\"error\":\"request not complete in time\"}");
        // respond() ends with disconnectFromHost(), which can emit disconnected at once and run
        // finish(), so m_socket is checked again here.
        if (m_socket)
            m_socket->flush();
    }
    close(); // no waiting on a client that is stalling
}

void HttpConnection::close()
{
    if (!m_socket)
        return;
    // abort() drops unsent data. finish() returns early once m_socket is null, so a second run
    // after a disconnected signal from abort() does nothing.
    m_socket->abort();
    finish();
}

void HttpConnection::finish()
{
    if (!m_socket)
        return;
    m_phase = Phase::Closed;
    m_socket->disconnect(this);
    m_socket = nullptr; // still a child: it goes with this object
    emit closed(this);
}

QTcpSocket* HttpConnection::takeSocket()
{
    // The caller must hold a live socket, since m_socket is used without a check. Committing
    // leaves any bytes past the request in the socket for its new owner, and clearing the parent
    // means that deleting this connection no longer deletes the socket.
    QTcpSocket* socket = m_socket;
    socket->disconnect(this);
    socket->commitTransaction();
    socket->setParent(nullptr);
    m_socket = nullptr;
    m_phase = Phase::Closed;
    emit closed(this);
    return socket;
}

QByteArray HttpConnection::reasonPhrase(int status)
{
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 202: return "Accepted";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    // Any other status gets the generic phrase, so 500 goes out as "HTTP/1.1 500 Status".
    default: return "Status";
    }
}
