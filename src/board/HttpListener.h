#pragma once

#include "board/HttpRequest.h"
#include "board/ServerLimits.h"

#include <QHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <vector>

class HttpConnection;
class QTimer;

// The board's listening socket and the books of its HTTP connections: each
// address gets a budget of connections, all of them a cap; at the cap the
// oldest connection still waiting for its client makes room, and what passed
// its deadline is ended. Every connection is in these books from accept()
// on, through a TLS handshake too.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpListener(const ServerLimits& limits, QObject* parent = nullptr);
    ~HttpListener() override;

    // TLS for every connection from now on.
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // Ends the connections that passed their deadlines (the sweep does this
    // four times a second).
    void sweep();

signals:
    void requestReady(HttpConnection* connection, const HttpRequest& request);
    // A bound bit: which, and about whom.
    void boundHit(const QString& bound, const QString& detail);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void forget(HttpConnection* connection);
    bool makeRoom();

    ServerLimits m_limits;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::vector<HttpConnection*> m_connections; // oldest first
    QHash<QHostAddress, int> m_perPeer;
    QTimer* m_sweep = nullptr;
    QTimer* m_resume = nullptr;
};
