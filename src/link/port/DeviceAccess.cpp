/*
 * Builds the one-line hints shown beside a serial device that failed to open. openFailureHint
 * first asks notSerialDeviceHint whether the path is a character device at all, and only for a
 * denied access goes on to permissionHint. permissionHint confirms the denial with faccessat,
 * checks the group's read and write bits, then names the group through owningGroup and
 * groupHintText. On non-Unix builds the path-based hints are always empty.
 */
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
    // A group id with no entry in the group database still gives a name: the number itself.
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
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // Joining a group that may not read and write the device would not help.
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return QStringLiteral("The device's group may not read and write it: ask the "
                              "administrator to give your user access to it.");
    // Empty only when the stat in owningGroup failed, which leaves no hint rather than a sentence
    // quoting an empty group.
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

QString DeviceAccess::openFailureHint(const QString& path, bool permissionDenied)
{
    // Checked first because a folder or ordinary file fails to open whatever the user's rights, so
    // a group hint would point the wrong way.
    const QString notSerial = notSerialDeviceHint(path);
    if (!notSerial.isEmpty())
        return notSerial;
    return permissionDenied ? permissionHint(path) : QString();
}

QString DeviceAccess::notSerialDeviceHint(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat status {};
    // A missing path and a character device both give no hint; e.g. a path naming a folder gives
    // "<path> is not a serial device (it is a folder)".
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISCHR(status.st_mode))
        return {};
    // Anything else that exists, such as a FIFO, a socket or a block device, is called "no
    // device".
    const QString kind = S_ISDIR(status.st_mode) ? QStringLiteral("a folder")
                         : S_ISREG(status.st_mode) ? QStringLiteral("an ordinary file")
                                                    : QStringLiteral("no device");
    return QStringLiteral("%1 is not a serial device (it is %2).").arg(path, kind);
#else
    Q_UNUSED(path);
    return {};
#endif
}
