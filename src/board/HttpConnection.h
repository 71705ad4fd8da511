#pragma once

#include "board/HttpRequestReader.h"
#include "board/ServerLimits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>

class QTcpSocket;

// One client's HTTP connection: reads its requests one at a time, writes the
// answers, keeps it alive between them, and knows its deadline: the header
// must come within the header timeout, a kept-alive connection may wait the
// idle timeout, an answer must be taken within the write timeout. The
// listener looks at the deadlines and ends what passed them.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Reading, // waiting for (the rest of) a request
        Handling, // a request is with the server
        Writing, // the answer is going out
        Idle,    // kept alive, no request yet
        Closed,
    };

    HttpConnection(QTcpSocket* socket, const ServerLimits& limits, qint64 nowMs, QObject* parent = nullptr);
    ~HttpConnection() override;

    Phase phase() const { return m_phase; }
    const QHostAddress& peer() const { return m_peer; }
    qint64 openedMs() const { return m_openedMs; }
    // Past its deadline at `nowMs`: what to tell (a status, or 0 to close quietly).
    bool expired(qint64 nowMs) const { return m_phase != Phase::Closed && nowMs >= m_deadlineMs; }
    // Waiting for a client that has not finished (or begun) a request: the
    // first to go when the board needs room.
    bool requestBegun() const { return m_reader.started(); }
    bool waitingForClient() const { return m_phase == Phase::Reading || m_phase == Phase::Idle; }

    // The answer to the request being handled; the connection stays open for
    // the next one unless either side said close.
    void respond(int status, const QByteArray& type, const QByteArray& body,
                 const QList<QPair<QByteArray, QByteArray>>& fields = {});
    // Ends the connection past its deadline (408 while a request was coming).
    void timeOut();
    // Ends it now, without an answer.
    void close();
    // Gives up the socket after its request (an upgrade: it carries a
    // WebSocket from now on); the connection is closed after.
    QTcpSocket* takeSocket();

    static QByteArray reasonPhrase(int status);

signals:
    void requestReady(HttpConnection* connection, const HttpRequest& request);
    // Closed, by either side: the listener forgets it (and deletes it).
    void closed(HttpConnection* connection);
    // A request was refused by the reader (the status says which bound).
    void refused(HttpConnection* connection, int status, const QByteArray& reason);

private:
    void readMore();
    void written();
    void finish();
    void setPhase(Phase phase, int timeoutMs);
    qint64 now() const;

    QTcpSocket* m_socket;
    ServerLimits m_limits;
    HttpRequestReader m_reader;
    QHostAddress m_peer;
    Phase m_phase = Phase::Reading;
    qint64 m_openedMs;
    qint64 m_deadlineMs;
    bool m_keepAlive = false;
};
