#include "DeviceAccess.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString DeviceAccess::owningGroup(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (const group* owner = ::getgrgid(status.st_gid))
        return QString::fromLocal8Bit(owner->gr_name);
    return QString::number(status.st_gid);
#else
    Q_UNUSED(path);
    return {};
#endif
}

QString DeviceAccess::permissionHint(const QString& path)
{
#ifdef Q_OS_UNIX
    // A device that another program holds also fails to open; only a denied
    // access gets the hint. Checked with the ids that open() uses.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) == 0 ||
        errno != EACCES)
        return {};
    const QString group = owningGroup(path);
    return group.isEmpty() ? QString() : groupHintText(group);
#else
    Q_UNUSED(path);
    return {};
#endif
}

QString DeviceAccess::groupHintText(const QString& group)
{
    return QStringLiteral("The device belongs to the group \"%1\": your user must be a member of "
                          "it (sudo adduser $USER %1, then log in again).")
        .arg(group);
}
