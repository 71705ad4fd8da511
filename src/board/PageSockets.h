#pragma once

#include "board/ServerLimits.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// The pages on the board's WebSocket, in a bounded number of slots. Every
// page is pinged; one that has not answered by the next ping goes. When the
// slots are full a new page takes the slot of the one heard from longest
// ago. What waits to be sent is bounded for each page and for all: a page
// that does not read goes before it costs the board its memory.
class PageSockets : public QObject {
    Q_OBJECT
public:
    struct Page {
        QWebSocket* socket = nullptr;
        QString watchedBus; // the unit whose lines the page shows
        int watchedUnit = -1;
        qint64 heardMs = 0; // last message or pong (or the opening)
        bool pingUnanswered = false;
    };

    explicit PageSockets(const ServerLimits& limits, QObject* parent = nullptr);
    ~PageSockets() override;

    // A socket whose request was an accepted upgrade: the WebSocket server
    // reads its handshake again and answers it.
    void adopt(QTcpSocket* socket);

    std::vector<Page>& pages() { return m_pages; }
    int count() const { return static_cast<int>(m_pages.size()); }
    // Sends, or closes the page if it has too much waiting already.
    void send(Page& page, const QByteArray& text);
    // Closes the pages that have the most waiting, until all of them
    // together are within their budget.
    void trimBacklog();
    // Pings every page; those that did not answer the last ping go.
    void ping();

signals:
    void opened(PageSockets::Page& page);
    void said(PageSockets::Page& page, const QString& message);
    void boundHit(const QString& bound, const QString& detail);

private:
    void takePending();
    void closePage(QWebSocket* socket, const QString& why);
    Page* find(QWebSocket* socket);

    ServerLimits m_limits;
    QWebSocketServer* m_server = nullptr;
    QTimer* m_ping = nullptr;
    std::vector<Page> m_pages;
};
