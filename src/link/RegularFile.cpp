/*
 * Tells why a path is not a regular file. On Unix it uses stat, which follows links, and names the
 * kind it finds; elsewhere QFileInfo tells folders only.
 */
#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QString RegularFile::problem(const QString& path)
{
    if (path.isEmpty())
        return {};
#ifdef Q_OS_UNIX
    struct stat info {};
    // stat follows links, so a link to /dev/zero is reported as a device rather than accepted.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {}; // nothing there (or a dangling link): the caller's open says so
    const char* kind = nullptr;
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        kind = "a folder";
    else if (S_ISFIFO(info.st_mode))
        kind = "a FIFO";
    else if (S_ISSOCK(info.st_mode))
        kind = "a socket";
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        kind = "a device";
    else
        kind = "something else";
    return QStringLiteral("it is not a regular file but %1").arg(QLatin1String(kind));
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    return info.isDir() ? QStringLiteral("it is not a regular file but a folder")
                        : QStringLiteral("it is not a regular file");
#endif
}
