#pragma once

#include "board/BoardOptions.h"
#include "board/HttpRequest.h"
#include "board/PageSockets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class BoardCommands;
class BoardModel;
class HistoryApi;
class HttpConnection;
class HttpListener;
class QTimer;

// The board's HTTP side: the page (compiled in), /api/snapshot, /api/lines,
// the site history's /api/search, /api/alarms/history and /api/unit/timeline
// (HistoryApi) and the WebSocket /ws that pushes the model's changes at most every 250 ms;
// read-only, but for an operator's POST /api/command (BoardCommands), which
// must come from the board's own page: its Origin, and the page token given
// with the page (X-Tavrix-Page), bound to the operator's access token.
//
// Every request passes one gate, then goes to its route. Access: beyond
// loopback every request needs the token (an "Authorization: Bearer" header,
// the cookie the page gets, or ?token= on the page's address). On loopback
// without a token, requests must name this machine as their host and
// WebSockets must come from the board's own page, so a web site the user
// visits cannot read the board through the browser. What a client may cost
// (sizes, times, connections, pages) is bounded by the options' limits.
class BoardServer : public QObject {
    Q_OBJECT
public:
    static constexpr int batchIntervalMs = 250;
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
    // The operators' commands and the buses' answers to them.
    BoardCommands& commands() { return *m_commands; }
    // The token an operator's page sends with each command: derived from
    // the operator's own access token, so another site cannot know it.
    static QByteArray pageToken(const QByteArray& accessToken);

signals:
    // A bound bit (a request refused for its size, a connection or page
    // closed to make room ...): for the journal.
    void boundHit(const QString& bound, const QString& detail);

private:
    struct Refusal {
        int status = 0;
        QString text;
    };
    using Serve = void (BoardServer::*)(HttpConnection&, const HttpRequest&);
    struct Route {
        const char* path;
        Serve serve;
    };
    static const Route routes[];

    void handle(HttpConnection* connection, const HttpRequest& request);
    Refusal gate(const HttpRequest& request) const;
    bool authorized(const HttpRequest& request) const;
    // The user whose token the request carries, or null.
    const BoardUsers::User* user(const HttpRequest& request) const;
    bool hostAllowed(const QByteArray& host) const;

    void servePage(HttpConnection& connection, const HttpRequest& request);
    void serveScript(HttpConnection& connection, const HttpRequest& request);
    void serveStyle(HttpConnection& connection, const HttpRequest& request);
    void serveSnapshot(HttpConnection& connection, const HttpRequest& request);
    const QByteArray& snapshot();
    void serveLines(HttpConnection& connection, const HttpRequest& request);
    void serveHistory(HttpConnection& connection, const HttpRequest& request);
    void serveCommand(HttpConnection& connection, const HttpRequest& request);

    void reply(HttpConnection& connection, int status, const QByteArray& type, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& extra = {});
    void replyError(HttpConnection& connection, int status, const QString& text);
    void pageOpened(PageSockets::Page& page);
    void pageSaid(PageSockets::Page& page, const QString& message);
    void sendBatch();

    BoardModel& m_model;
    BoardOptions m_options;
    quint16 m_port = 0;
    HttpListener* m_listener = nullptr;
    PageSockets* m_pages = nullptr;
    HistoryApi* m_history = nullptr;
    BoardCommands* m_commands = nullptr;
    QTimer* m_batch = nullptr;
    QElapsedTimer m_lastBatch;
    QByteArray m_snapshot;   // the model's snapshot since the last batch
    QByteArray m_helloFrame; // the same as a page's first frame
};
