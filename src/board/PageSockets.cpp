#include "board/PageSockets.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

PageSockets::PageSockets(const ServerLimits& limits, QObject* parent) : QObject(parent), m_limits(limits)
{
    // Not listening: it only answers the handshakes of the sockets it is given.
    m_server = new QWebSocketServer(QStringLiteral("tavrix-board"), QWebSocketServer::NonSecureMode, this);
    m_server->setMaxPendingConnections(limits.pages + 64);
    m_server->setHandshakeTimeout(std::chrono::milliseconds(limits.headerTimeoutMs));
    connect(m_server, &QWebSocketServer::newConnection, this, &PageSockets::takePending);
    m_ping = new QTimer(this);
    m_ping->setInterval(limits.pingIntervalMs);
    connect(m_ping, &QTimer::timeout, this, &PageSockets::ping);
    m_ping->start();
}

PageSockets::~PageSockets()
{
    // Taken off the list first: a socket says disconnected() as it goes.
    const std::vector<Page> pages = std::move(m_pages);
    m_pages.clear();
    for (const Page& page : pages) {
        page.socket->disconnect(this);
        delete page.socket;
    }
}

void PageSockets::adopt(QTcpSocket* socket)
{
    m_server->handleConnection(socket);
}

PageSockets::Page* PageSockets::find(QWebSocket* socket)
{
    const auto it = std::find_if(m_pages.begin(), m_pages.end(), [socket](const Page& p) { return p.socket == socket; });
    return it == m_pages.end() ? nullptr : &*it;
}

void PageSockets::takePending()
{
    while (m_server->hasPendingConnections()) {
        QWebSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            continue;
        socket->setParent(nullptr);
        socket->setMaxAllowedIncomingMessageSize(4096);
        socket->setMaxAllowedIncomingFrameSize(4096);
        if (count() >= m_limits.pages) {
            const auto stalest = std::min_element(m_pages.begin(), m_pages.end(),
                                                  [](const Page& a, const Page& b) { return a.heardMs < b.heardMs; });
            closePage(stalest->socket, QStringLiteral("pages full: the one heard from longest ago closed"));
        }
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) {
            if (Page* page = find(socket)) {
                page->heardMs = QDateTime::currentMSecsSinceEpoch();
                emit said(*page, message);
            }
        });
        connect(socket, &QWebSocket::pong, this, [this, socket] {
            if (Page* page = find(socket)) {
                page->heardMs = QDateTime::currentMSecsSinceEpoch();
                page->pingUnanswered = false;
            }
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_pages.erase(std::remove_if(m_pages.begin(), m_pages.end(),
                                         [socket](const Page& p) { return p.socket == socket; }),
                          m_pages.end());
            socket->deleteLater();
        });
        m_pages.push_back(Page{socket, QString(), -1, QDateTime::currentMSecsSinceEpoch(), false});
        emit opened(m_pages.back());
    }
}

void PageSockets::closePage(QWebSocket* socket, const QString& why)
{
    emit boundHit(why, socket->peerAddress().toString());
    // Off the list at once (its slot is free now); the socket goes behind.
    m_pages.erase(std::remove_if(m_pages.begin(), m_pages.end(), [socket](const Page& p) { return p.socket == socket; }),
                  m_pages.end());
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void PageSockets::send(Page& page, const QByteArray& text)
{
    if (page.socket->bytesToWrite() > m_limits.pageBacklogBytes) {
        QWebSocket* socket = page.socket;
        // Closed behind the caller's loop over the pages.
        QMetaObject::invokeMethod(this, [this, socket] {
            if (find(socket))
                closePage(socket, QStringLiteral("page not reading"));
        }, Qt::QueuedConnection);
        return;
    }
    page.socket->sendTextMessage(QString::fromUtf8(text));
}

void PageSockets::trimBacklog()
{
    qint64 total = 0;
    for (const Page& page : m_pages)
        total += page.socket->bytesToWrite();
    while (total > m_limits.pagesBacklogBytes && !m_pages.empty()) {
        const auto largest = std::max_element(m_pages.begin(), m_pages.end(), [](const Page& a, const Page& b) {
            return a.socket->bytesToWrite() < b.socket->bytesToWrite();
        });
        total -= largest->socket->bytesToWrite();
        closePage(largest->socket, QStringLiteral("pages' backlog full: the page with most waiting closed"));
    }
}

void PageSockets::ping()
{
    std::vector<QWebSocket*> silent;
    for (Page& page : m_pages) {
        if (page.pingUnanswered) {
            silent.push_back(page.socket);
            continue;
        }
        page.pingUnanswered = true;
        page.socket->ping();
    }
    for (QWebSocket* socket : silent)
        closePage(socket, QStringLiteral("page did not answer the ping"));
}
