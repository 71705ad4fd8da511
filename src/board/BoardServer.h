#pragma once

#include "board/BoardOptions.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <vector>

class BoardModel;
class QTimer;
class QWebSocket;

// The board's HTTP side, read-only: the page (compiled in), /api/snapshot,
// /api/lines and the WebSocket /ws that pushes the model's changes at most
// every 250 ms. Nothing a request says reaches a bus.
//
// Access: beyond loopback every request needs the token (an
// "Authorization: Bearer" header, the cookie the page gets, or ?token= on
// the page's address). On loopback without a token, requests must name this
// machine as their host and WebSockets must come from the board's own page,
// so a web site the user visits cannot read the board through the browser.
class BoardServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr int batchIntervalMs = 250;
    static constexpr int maxClients = 64;
    // A page that does not read is dropped past this (it reconnects and
    // starts from a snapshot).
    static constexpr qint64 maxClientBacklog = 8 * 1024 * 1024;
    static constexpr int maxLinesPerBatch = 200;
    // The stored lines that answer a page's watch of a unit.
    static constexpr int watchHistoryLines = 200;

    BoardServer(BoardModel& model, const BoardOptions& options, QObject* parent = nullptr);
    ~BoardServer() override;

    // Listens (with TLS when the options say). False with the reason in `error`.
    bool start(QString* error);
    quint16 port() const { return m_port; }

    // The model took news: the pages get it at once, or 250 ms after the
    // last batch when that was sooner.
    void modelChanged();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Client {
        QWebSocket* socket = nullptr;
        QString watchedBus; // the unit whose lines the page shows
        int watchedUnit = -1;
        // Lines of the watched unit still to come in the next batch that the
        // answer to the watch carried already.
        qsizetype linesAnswered = 0;
    };

    bool authorized(const QHttpServerRequest& request) const;
    bool hostAllowed(const QByteArray& host) const;
    bool tokenMatches(const QByteArray& given) const;
    void reply(const QHttpServerRequest& request, QTcpSocket* socket, int status,
               const QByteArray& type, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& extra = {});
    void replyError(const QHttpServerRequest& request, QTcpSocket* socket, int status,
                    const QString& text);
    void serveLines(const QHttpServerRequest& request, QTcpSocket* socket);
    void acceptWebSockets();
    void clientSaid(QWebSocket* socket, const QString& message);
    void sendBatch();
    void send(Client& client, const QByteArray& text);

    BoardModel& m_model;
    BoardOptions m_options;
    quint16 m_port = 0;
    QTimer* m_batch = nullptr;
    QElapsedTimer m_lastBatch;
    // Why the last WebSocket upgrade was refused (0: it was not).
    int m_refusalStatus = 0;
    QString m_refusal;
    std::vector<Client> m_clients;
};
