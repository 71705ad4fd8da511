/*
 * Reads a bus's identity from the settings file and checks its name, range and log root. Each key
 * comes from the port's own section where that key exists there, else from the shared section.
 * fromSettings() writes its output only after every check passes, so a refused file leaves the
 * caller's identity as it was. The chosen identity lives in one function-local static: use()
 * replaces it, and current() returns it, or a default-constructed one until use() is called.
 */
#include "link/BusIdentity.h"

#include <QDir>
#include <QSettings>

namespace {

BusIdentity& chosen()
{
    // Function-local static, built on the first call, so its construction does not depend on the
    // static-initialisation order of other files.
    static BusIdentity identity;
    return identity;
}

// Control and format characters become blanks, runs of blanks one: a name is
// one line of text wherever it is shown.
QString cleanName(const QString& text)
{
    QString clean = text;
    for (QChar& c : clean) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    // simplified() trims both ends and folds each inner run of whitespace to one blank, so
    // "A\tB\n" becomes "A B".
    return clean.simplified();
}

} // namespace

QString BusIdentity::group(QSettings& settings, const QString& section, const QString& port)
{
    if (port.isEmpty())
        return section;
    const QString own = section + QLatin1Char('.') + port;
    return settings.childGroups().contains(own) ? own : section;
}

QString BusIdentity::defaultLogRoot(const QString& port)
{
    // The console (empty port) and COM1 share the root without a suffix; COM3 gets "-COM3", e.g.
    // .../Logfiles-COM3.
    const QString suffix = port.isEmpty() || port == QLatin1String("COM1")
                               ? QString()
                               : QLatin1Char('-') + port;
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Logfiles") + suffix;
#else
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Tavrix/Logfiles") + suffix;
#endif
}

QString BusIdentity::portOfDefaultLogRoot(const QString& folderName)
{
    if (folderName == QLatin1String("Logfiles"))
        return QStringLiteral("COM1");
    // mid(9) drops the nine characters of "Logfiles-", so "Logfiles-COM3" gives "COM3".
    if (folderName.startsWith(QLatin1String("Logfiles-COM")))
        return folderName.mid(9);
    return QString();
}

bool BusIdentity::fromSettings(QSettings& settings, const QString& port, BusIdentity* identity,
                               QString* error)
{
    error->clear();
    BusIdentity result;
    result.port = port;
    // Key by key: [Bus.COMn] for what is this bus's own, [Bus] for what all share.
    const QString own = QStringLiteral("Bus.") + port;
    // Checked once: the own group is consulted only when the file has that group at all.
    const bool hasOwn = !port.isEmpty() && settings.childGroups().contains(own);
    QString where;
    // Each lookup also records in `where` the section and key it actually read, so an error
    // message names the one the value came from.
    const auto value = [&](const char* key) {
        const QString keyName = QLatin1String(key);
        if (hasOwn && settings.contains(own + QLatin1Char('/') + keyName)) {
            where = QStringLiteral("[%1] %2").arg(own, keyName);
            return settings.value(own + QLatin1Char('/') + keyName).toString().trimmed();
        }
        where = QStringLiteral("[Bus] %1").arg(keyName);
        return settings.value(QStringLiteral("Bus/") + keyName).toString().trimmed();
    };

    result.name = cleanName(value("Name"));
    // The length is measured after cleaning, so folded blanks and control characters do not count
    // against maxNameLength.
    if (result.name.size() > maxNameLength) {
        *error = QStringLiteral("%1 is longer than %2 characters").arg(where).arg(maxNameLength);
        return false;
    }
    const QString range = value("Range");
    // An absent Range leaves range at 0; any text other than exactly "32" or "64", such as "48",
    // is refused.
    if (range == QLatin1String("32") || range == QLatin1String("64")) {
        result.range = range.toInt();
    } else if (!range.isEmpty()) {
        *error = QStringLiteral("%1 must be 32 (addresses 00-31) or 64 (00-63), not \"%2\"")
                     .arg(where, range);
        return false;
    }
    result.logRoot = value("LogRoot");
    if (result.logRoot.isEmpty()) {
        result.logRoot = defaultLogRoot(port);
    } else if (QDir::isRelativePath(result.logRoot)) {
        *error = QStringLiteral("%1 must be an absolute path, not \"%2\"").arg(where, result.logRoot);
        return false;
    } else {
        // Backslashes become slashes, and "." and ".." segments fold away, so "/var/log/../tx/"
        // becomes "/var/tx".
        result.logRoot = QDir::cleanPath(QDir::fromNativeSeparators(result.logRoot));
    }
    *identity = result;
    return true;
}

void BusIdentity::use(const BusIdentity& identity)
{
    chosen() = identity;
}

const BusIdentity& BusIdentity::current()
{
    return chosen();
}
