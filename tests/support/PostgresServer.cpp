/*
 * Builds and runs a throwaway PostgreSQL cluster for tests. start() checks for the programs,
 * writes the password files, runs initdb, launches postgres and polls pg_isready until it answers.
 * When the test runs as root, command() wraps every program in runuser so it runs as the
 * unprivileged account, and the cluster folder is handed to that account first. stop() signals the
 * postmaster directly, because under runuser the child process is runuser and not the server.
 */
#include "PostgresServer.h"

#include "MosquittoBroker.h" // freeLoopbackPort()

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {
// The account the server runs as when the test is root.
constexpr const char* unprivileged = "nobody";
}

// The port is picked at construction. If it is 0, start() reports that no free port was found.
PostgresServer::PostgresServer() : m_port(freeLoopbackPort())
{
    // A random 64-bit number written in base 36, at most 13 characters of digits and lowercase
    // letters.
    m_password = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool PostgresServer::asOtherUser()
{
    return ::geteuid() == 0;
}

// Version folders are sorted numerically from newest to oldest, so "16" comes before "9", where a
// string sort would put "9" first. A name that is not a number converts to 0 and sorts last.
QString PostgresServer::binFolder()
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : versions) {
        if (QFile::exists(lib.filePath(version + QStringLiteral("/bin/postgres"))))
            return lib.filePath(version + QStringLiteral("/bin"));
    }
    return QString();
}

QString PostgresServer::url() const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
        .arg(QLatin1String(user))
        .arg(m_port)
        .arg(QLatin1String(database));
}

QStringList PostgresServer::command(const QString& program, const QStringList& arguments) const
{
    const QString path = QDir(binFolder()).filePath(program);
    if (!asOtherUser())
        return QStringList{path} + arguments;
    // runuser -u <account> -- <program> <arguments...> runs the program as that account.
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QLatin1String(unprivileged),
                       QStringLiteral("--"), path}
           + arguments;
}

bool PostgresServer::run(const QString& program, const QStringList& arguments, QString* why) const
{
    const QStringList line = command(program, arguments);
    QProcess process;
    // With the channels merged, the failure text carries both the error output and the normal
    // output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_cluster.path());
    process.start(line.first(), line.mid(1));
    // It fails on a two-minute timeout, a crash or a nonzero exit code.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *why = QStringLiteral("%1 failed: %2").arg(line.join(QLatin1Char(' ')),
                                                   QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool PostgresServer::start(QString* why)
{
    if (binFolder().isEmpty()) {
        *why = QStringLiteral("no PostgreSQL server programs under /usr/lib/postgresql (package postgresql)");
        return false;
    }
    if (!m_cluster.isValid() || !m_client.isValid() || m_port == 0) {
        *why = QStringLiteral("no temporary folder or free port");
        return false;
    }
    // The server's password file (read by initdb) and the client's (owner-only).
    QFile serverSide(m_cluster.filePath(QStringLiteral("pw")));
    QFile clientSide(passwordFile());
    if (!serverSide.open(QIODevice::WriteOnly) || !clientSide.open(QIODevice::WriteOnly)
        || serverSide.write(m_password + '\n') < 0 || clientSide.write(m_password + '\n') < 0) {
        *why = QStringLiteral("cannot write the password files");
        return false;
    }
    serverSide.close();
    clientSide.close();
    // The permissions are set after close, so the bytes are written before the file becomes
    // owner-only.
    clientSide.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (asOtherUser()) {
        const passwd* account = ::getpwnam(unprivileged);
        // initdb runs as the other account and must create `data` inside the cluster folder and
        // read the server's password file. The client's file stays with the test's user.
        if (!account || ::chown(qPrintable(m_cluster.path()), account->pw_uid, account->pw_gid) != 0
            || ::chown(qPrintable(serverSide.fileName()), account->pw_uid, account->pw_gid) != 0) {
            *why = QStringLiteral("cannot give the cluster's folder to the user %1").arg(QLatin1String(unprivileged));
            return false;
        }
    }
    const QString data = m_cluster.filePath(QStringLiteral("data"));
    // This creates superuser `tavrix` with the password from the file and scram-sha-256
    // authentication. The --no-sync option skips flushing the new files to disk.
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QLatin1String(user), QStringLiteral("--pwfile"),
              serverSide.fileName(), QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             why))
        return false;
    // The -k option puts the Unix socket in the cluster folder. fsync and full_page_writes are off
    // for speed. With logging_collector off, the log goes to standard output, which is written to
    // server.log.
    const QStringList line = command(
        QStringLiteral("postgres"),
        {QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-k"),
         m_cluster.path(), QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
         QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
         QStringLiteral("full_page_writes=off"), QStringLiteral("-c"), QStringLiteral("logging_collector=off")});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_cluster.filePath(QStringLiteral("server.log")));
    m_process.setWorkingDirectory(m_cluster.path());
    m_process.start(line.first(), line.mid(1));
    if (!m_process.waitForStarted()) {
        *why = QStringLiteral("postgres did not start: %1").arg(m_process.errorString());
        return false;
    }
    // Ready when it answers pg_isready (accepting connections, not starting up).
    const QString isReady = QDir(binFolder()).filePath(QStringLiteral("pg_isready"));
    // If the server process exits, the predicate returns true at once so the wait does not run the
    // full 60 seconds. The check after the wait then tells readiness apart from a crash.
    const bool ready = QTest::qWaitFor(
        [&] {
            if (m_process.state() != QProcess::Running)
                return true;
            // pg_isready -q exits with 0 only when the server accepts connections.
            return QProcess::execute(isReady, {QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                               QStringLiteral("-p"), QString::number(m_port)})
                   == 0;
        },
        60000);
    if (!ready || m_process.state() != QProcess::Running) {
        QFile log(m_cluster.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        *why = QStringLiteral("postgres did not come up: %1").arg(QString::fromLocal8Bit(log.readAll()).right(2000));
        return false;
    }
    return true;
}

void PostgresServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGINT to the server itself (its pid is in its data folder; under
    // runuser it is not our child): its fast shutdown.
    QFile pidFile(m_cluster.filePath(QStringLiteral("data/postmaster.pid")));
    // The first line of postmaster.pid is the server's pid. If the file cannot be opened, the pid
    // is 0 and the signal goes to our child process instead.
    const pid_t server = pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readLine().trimmed().toInt()) : 0;
    ::kill(server > 0 ? server : pid_t(m_process.processId()), SIGINT);
    // If the server has not ended within 20 seconds, the child is killed and given 5 seconds more.
    if (!m_process.waitForFinished(20000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
