/*
 * On Unix, looks up the effective user's name in the password database. Otherwise, or when that
 * lookup fails, it takes USERNAME, then USER, and "unknown" when both are empty.
 */
#include "OperatorLogin.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

QString operatorLogin()
{
#ifdef Q_OS_UNIX
    // The account of the process, not $USER, which anyone can set.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // On success with no matching entry, getpwuid_r leaves found null, and an empty name is
    // refused as well.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    const QString name = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}
