#pragma once

#include "board/HttpRequest.h"
#include "board/ServerLimits.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

class QTcpSocket;
class QTimer;

// The pages on the board's WebSocket (RFC 6455, text only), in a bounded
// number of slots. A message is framed once and the same bytes go to every
// page (the sockets share them), however many pages there are. A page's own
// frames are small (4 KiB), masked and whole, or it is closed.
//
// Every page is pinged; one that has not answered by the next ping goes.
// When the slots are full a new page takes the slot of the one heard from
// longest ago. What waits to be sent is bounded for each page and for all.
class PageSockets : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxIncomingFrame = 4096;

    struct Page {
        QTcpSocket* socket = nullptr;
        QByteArray received; // a frame not yet whole
        QString watchedBus; // the unit whose lines the page shows
        int watchedUnit = -1;
        // Lines of the watched unit still to come in the next batch that the
        // answer to the watch carried already.
        qsizetype linesAnswered = 0;
        qint64 heardMs = 0; // last message or pong (or the opening)
        bool pingUnanswered = false;
    };

    explicit PageSockets(const ServerLimits& limits, QObject* parent = nullptr);
    ~PageSockets() override;

    // Why an upgrade request cannot be a page (a status and its text), or
    // nothing when it can.
    static QString refusal(const HttpRequest& request, int* status);
    // A socket whose upgrade request the server accepted: answered with 101
    // and a page from now on.
    void adopt(QTcpSocket* socket, const HttpRequest& request);

    std::vector<Page>& pages() { return m_pages; }
    int count() const { return static_cast<int>(m_pages.size()); }
    // A text message as a frame, made once for all the pages it goes to.
    static QByteArray textFrame(const QByteArray& utf8);
    // Sends a frame, or closes the page if it has too much waiting already.
    void send(Page& page, const QByteArray& frame);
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
    void readFrames(QTcpSocket* socket);
    void closePage(QTcpSocket* socket, const QString& why, quint16 code = 1001);
    void forget(QTcpSocket* socket);
    Page* find(QTcpSocket* socket);

    ServerLimits m_limits;
    QTimer* m_ping = nullptr;
    std::vector<Page> m_pages;
};
