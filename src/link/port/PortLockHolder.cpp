#include "PortLockHolder.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace {

// Where lock files are kept: the FHS place first, then the older ones that
// QSerialPort and lockdev also use.
const char* const lockDirectories[] = {"/var/lock",  "/run/lock",       "/var/lock/lockdev",
                                       "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                       "/tmp",       "/var/tmp"};

// QSerialPort names the lock after the path without "/dev/", slashes made
// underscores (LCK..ttyUSB0, LCK..pts_3, LCK.._tmp_bus_ttyBUS); lockdev and
// minicom after the device's file name.
QStringList lockNames(const QString& path)
{
    QString name = path;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList names{name};
    const QString base = QFileInfo(path).fileName();
    if (!base.isEmpty() && !names.contains(base))
        names.append(base);
    return names;
}

bool processLives(qint64 pid)
{
#ifdef Q_OS_UNIX
    // EPERM: it lives, under another user.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#else
    return pid > 0;
#endif
}

// The running program's name as the process table has it: the file name of
// its first argument, else the kernel's short name.
QString programOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile cmdline(proc + QStringLiteral("cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray first = cmdline.read(4096).split('\0').value(0);
        const QString name = QFileInfo(QString::fromLocal8Bit(first)).fileName();
        if (!name.isEmpty())
            return name;
    }
    QFile comm(proc + QStringLiteral("comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readLine(256).trimmed());
    return {};
}

} // namespace

QStringList PortLockHolder::lockFileCandidates(const QString& device)
{
    QStringList paths{device};
    const QString target = QFileInfo(device).canonicalFilePath();
    if (!target.isEmpty() && target != device)
        paths.append(target); // a /dev/serial/by-id or simulator link: its device's lock too
    QStringList candidates;
    for (const char* directory : lockDirectories)
        for (const QString& path : paths)
            for (const QString& name : lockNames(path)) {
                const QString file = QLatin1String(directory) + QStringLiteral("/LCK..") + name;
                if (!candidates.contains(file))
                    candidates.append(file);
            }
    return candidates;
}

bool PortLockHolder::parse(const QByteArray& content, qint64* pid, QString* program)
{
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    const qint64 number = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || number <= 0)
        return false;
    *pid = number;
    *program = QString::fromLocal8Bit(lines.value(1).trimmed());
    return true;
}

QString PortLockHolder::describe(const QString& device)
{
    for (const QString& candidate : lockFileCandidates(device)) {
        QFile lock(candidate);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        qint64 pid = 0;
        QString program;
        // A stale lock (its process gone) holds nothing: the next open takes it over.
        if (!parse(lock.read(4096), &pid, &program) || !processLives(pid))
            continue;
        const QString running = programOf(pid);
        if (!running.isEmpty())
            program = running;
        if (program.isEmpty())
            return QStringLiteral("process %1").arg(pid);
        return QStringLiteral("%1 (process %2)").arg(program).arg(pid);
    }
    return {};
}
