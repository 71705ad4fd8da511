/*
 * Accepts TCP or TLS sockets, wraps each in an HttpConnection and keeps the books: a vector in
 * accept order and a count per peer address. Each connection's closed signal leads to forget,
 * which takes it out of both and deletes it later. A 250 ms timer runs sweep, which times out what
 * passed its deadline, and a one-second single-shot timer takes accepting up again after an accept
 * error. At the connection cap, makeRoom closes the oldest connection still waiting for its client
 * before a newcomer is refused.
 */
#include "board/HttpListener.h"

#include "board/HttpConnection.h"

#include <QDateTime>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

HttpListener::HttpListener(const ServerLimits& limits, QObject* parent)
    : QTcpServer(parent), m_limits(limits)
{
    setMaxPendingConnections(limits.connections);
    // A flood of connections must not fill the kernel's queue of new ones:
    // a dropped SYN costs an honest client a second before it tries again.
    setListenBacklogSize(1024);
    m_sweep = new QTimer(this);
    m_sweep->setInterval(250);
    connect(m_sweep, &QTimer::timeout, this, &HttpListener::sweep);
    m_sweep->start();
    // Out of descriptors (which the caps are meant to prevent), Qt stops
    // accepting for good: say so, and take up again shortly.
    m_resume = new QTimer(this);
    m_resume->setSingleShot(true);
    m_resume->setInterval(1000);
    connect(m_resume, &QTimer::timeout, this, &QTcpServer::resumeAccepting);
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        emit boundHit(QStringLiteral("accept failed"), errorString());
        m_resume->start();
    });
}

HttpListener::~HttpListener()
{
    // The vector is moved out first so nothing walks it while connections are destroyed. Each
    // connection is disconnected from this listener before its deletion, so a closed signal it
    // sends then cannot reach forget.
    const std::vector<HttpConnection*> connections = std::move(m_connections);
    m_connections.clear();
    for (HttpConnection* connection : connections) {
        connection->disconnect(this);
        delete connection;
    }
}

void HttpListener::useTls(const QSslCertificate& certificate, const QSslKey& key)
{
    // Only sockets accepted after this call get TLS, since incomingConnection checks the flag per
    // connection.
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
}

bool HttpListener::makeRoom()
{
    // m_connections is appended at accept, so the first match is the oldest connection in Reading
    // or Idle; a connection whose request is with the server or whose answer is going out is never
    // chosen.
    const auto oldest = std::find_if(m_connections.begin(), m_connections.end(),
                                     [](const HttpConnection* c) { return c->waitingForClient(); });
    if (oldest == m_connections.end())
        return false;
    emit boundHit(QStringLiteral("connections full: the oldest waiting one closed"), (*oldest)->peer().toString());
    (*oldest)->close();
    return true;
}

// The HttpConnection is built before the checks because the peer address comes from it; a refused
// one is aborted and deleted at once and never enters the books.
void HttpListener::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* tls = new QSslSocket;
        tls->setLocalCertificate(m_certificate);
        tls->setPrivateKey(m_key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket = tls;
    } else {
        socket = new QTcpSocket;
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, m_limits.sendBufferBytes);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, m_limits.receiveBufferBytes);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto* connection = new HttpConnection(socket, m_limits, now, this);
    // value() gives 0 for an unseen address. With connectionsPerPeer at 32, the 33rd open
    // connection from one address is refused here.
    if (m_perPeer.value(connection->peer()) >= m_limits.connectionsPerPeer) {
        emit boundHit(QStringLiteral("connections per address"), connection->peer().toString());
        socket->abort();
        delete connection;
        return;
    }
    // At the cap a waiting connection is closed to make room; if every connection is busy with a
    // request, the newcomer is refused instead.
    if (connectionCount() >= m_limits.connections && !makeRoom()) {
        emit boundHit(QStringLiteral("connections full"), connection->peer().toString());
        socket->abort();
        delete connection;
        return;
    }
    // Counted only after both checks pass, so forget's decrement matches exactly one increment.
    ++m_perPeer[connection->peer()];
    m_connections.push_back(connection);
    connect(connection, &HttpConnection::closed, this, &HttpListener::forget);
    connect(connection, &HttpConnection::requestReady, this, &HttpListener::requestReady);
    connect(connection, &HttpConnection::refused, this,
            [this](HttpConnection* c, int status, const QByteArray& reason) {
                emit boundHit(QStringLiteral("request refused (%1 %2)").arg(status).arg(QString::fromLatin1(reason)),
                              c->peer().toString());
            });
    // A TLS socket starts its handshake here. On a plain socket, bytes already buffered before the
    // connection's slots were connected get a readyRead of their own, queued to arrive after this
    // setup.
    if (m_tls)
        static_cast<QSslSocket*>(socket)->startServerEncryption();
    else if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
}

// A connection not in the books is ignored, so a second closed signal does nothing. The per-peer
// entry is dropped when it reaches zero, which keeps the hash to live addresses; deleteLater
// because this runs inside the connection's own signal.
void HttpListener::forget(HttpConnection* connection)
{
    const auto it = std::find(m_connections.begin(), m_connections.end(), connection);
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
    const auto peer = m_perPeer.find(connection->peer());
    if (peer != m_perPeer.end() && --peer.value() <= 0)
        m_perPeer.erase(peer);
    connection->deleteLater();
}

void HttpListener::sweep()
{
    // Expired ones are collected before any is timed out, because a timeout can reach forget,
    // which erases from m_connections while the first loop would still be walking it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<HttpConnection*> late;
    for (HttpConnection* connection : m_connections) {
        if (connection->expired(now))
            late.push_back(connection);
    }
    for (HttpConnection* connection : late) {
        // Only a request that has begun and not finished its header is reported; an idle or
        // never-started connection is ended without a boundHit.
        if (connection->phase() == HttpConnection::Phase::Reading && connection->requestBegun())
            emit boundHit(QStringLiteral("request header not complete in time"), connection->peer().toString());
        connection->timeOut();
    }
}
