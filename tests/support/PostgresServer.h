#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A PostgreSQL server of its own (Debian's postgresql): a cluster made by
// initdb in a temporary folder, listening on a free loopback port and on a
// Unix socket in that folder, with a superuser `tavrix` who logs in with a
// password (scram-sha-256). PostgreSQL refuses to run as root: run as root,
// the cluster and the server belong to `nobody` (runuser); otherwise to the
// user running the test.
class PostgresServer {
public:
    static constexpr const char* user = "tavrix";
    static constexpr const char* database = "postgres";

    PostgresServer();
    ~PostgresServer() { stop(); }

    // False with the reason when the server did not come up.
    bool start(QString* why);
    void stop();

    int port() const { return m_port; }
    QString socketFolder() const { return m_cluster.path(); }
    QByteArray password() const { return m_password; }
    // An owner-only file holding the password (the client's side).
    QString passwordFile() const { return m_client.filePath(QStringLiteral("password")); }
    // postgresql://tavrix@127.0.0.1:<port>/postgres
    QString url() const;
    // Whether the server runs as another user than the test (the test runs as root).
    static bool asOtherUser();
    // Debian's newest server programs, /usr/lib/postgresql/<n>/bin; empty: none.
    static QString binFolder();

private:
    QStringList command(const QString& program, const QStringList& arguments) const;
    bool run(const QString& program, const QStringList& arguments, QString* why) const;

    QTemporaryDir m_cluster; // the server's (its data and socket)
    QTemporaryDir m_client;  // the test's (the password file)
    QByteArray m_password;
    int m_port = 0;
    QProcess m_process;
};
