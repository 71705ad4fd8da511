/*
 * Reads the [Mqtt] group of a QSettings file into an MqttSettings value, checking every key and
 * returning a disabled value with a reason at the first bad one. Secrets come from the first line
 * of a file rather than from the settings: a PasswordFile or CommandKeyFile must have no group or
 * other read or write bits. A password credential in the folder given by useCredentialsDirectory
 * is used first. That folder is process-wide state, so it must be set before fromSettings runs.
 * defaultPrefix and defaultClientId supply the topic prefix and client id when the settings name
 * none.
 */
#include "publish/MqttSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QSettings>

namespace {

// Set once by the program's command line, before any settings are read.
QString& credentialsFolder()
{
    // One function-local static shared by every caller; while it is empty, fromSettings looks for
    // no credential file.
    static QString folder;
    return folder;
}

// The password: the first line of `path`; `what` names the file in a refusal.
bool readFirstLine(const QString& path, const QString& what, QByteArray* password,
                   QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 %2 cannot be read: %3").arg(what, path, file.errorString());
        return false;
    }
    // Only the first line is kept and the rest of the file is ignored; trailing CR and LF are
    // chopped, so a file written with CRLF gives the same secret.
    QByteArray first = file.readLine(4096);
    while (first.endsWith('\n') || first.endsWith('\r'))
        first.chop(1);
    // A blank first line is refused rather than giving an empty password or key.
    if (first.isEmpty()) {
        *error = QStringLiteral("%1 %2 is empty").arg(what, path);
        return false;
    }
    *password = first;
    return true;
}

bool readNumber(QSettings& settings, const char* key, qint64 minimum, qint64 maximum, qint64* value,
                QString* error)
{
    const QString name = QString::fromLatin1(key);
    // An absent key leaves *value at the caller's default and succeeds; only a present key is
    // checked.
    if (!settings.contains(name))
        return true;
    bool ok = false;
    // Read as trimmed text, so " 8883 " passes, while "", "1e3" or Port=70000 (above 65535) fail
    // with the raw value quoted.
    const qint64 number = settings.value(name).toString().trimmed().toLongLong(&ok);
    if (!ok || number < minimum || number > maximum) {
        *error = QStringLiteral("[Mqtt] %1 must be a number from %2 to %3, not \"%4\"")
                     .arg(name)
                     .arg(minimum)
                     .arg(maximum)
                     .arg(settings.value(name).toString());
        return false;
    }
    *value = number;
    return true;
}

} // namespace

bool MqttSettings::readOwnerOnlyFile(const QString& what, const QString& path, QByteArray* secret,
                                     QString* error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1 %2 does not exist").arg(what, path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("%1 %2 is not a regular file").arg(what, path);
        return false;
    }
    // Any group or other read or write bit refuses the file: mode 600 or 400 passes, 640 or 604
    // does not.
    const QFile::Permissions shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                      | QFile::WriteOther;
    if (info.permissions() & shared) {
        *error = QStringLiteral("%1 %2 is readable or writable by others than its "
                                "owner; refused (make it owner-only: chmod 600 %2)")
                     .arg(what, path);
        return false;
    }
    return readFirstLine(path, what, secret, error);
}

bool MqttSettings::readPasswordFile(const QString& path, QByteArray* password, QString* error)
{
    return readOwnerOnlyFile(QStringLiteral("MQTT password file"), path, password, error);
}

MqttSettings MqttSettings::fromSettings(QSettings& settings, const QString& busPort, QString* error)
{
    // Cleared first, so callers can tell "no section" (disabled, empty error) from a refused one
    // (disabled, error set).
    error->clear();
    MqttSettings result;
    if (!settings.childGroups().contains(QStringLiteral("Mqtt")))
        return result;

    settings.beginGroup(QStringLiteral("Mqtt"));
    // Every early return goes through here: it leaves the group so the QSettings object is back at
    // the top level, stores the reason, and returns a default, disabled value, dropping whatever
    // was read so far.
    const auto fail = [&](const QString& why) {
        settings.endGroup();
        *error = why;
        return MqttSettings();
    };

    result.host = settings.value(QStringLiteral("Host")).toString().trimmed();
    if (result.host.isEmpty())
        return fail(QStringLiteral("[Mqtt] Host is missing: publishing stays off"));

    qint64 number = defaultPort;
    if (!readNumber(settings, "Port", 1, 65535, &number, error))
        return fail(*error);
    // The range checked by readNumber keeps the cast within int.
    result.port = static_cast<int>(number);
    number = defaultQueueLimit;
    if (!readNumber(settings, "QueueLimit", 1, 100000000, &number, error))
        return fail(*error);
    result.queueLimit = static_cast<qsizetype>(number);

    // A file that serves several buses gives each its own [Mqtt.COMn] for
    // what must differ between them.
    const QString ownGroup = QStringLiteral("Mqtt.") + busPort + QLatin1Char('/');
    // Leaves [Mqtt] to read "Mqtt.<busPort>/<key>" from the top level, then re-enters [Mqtt] so
    // later reads stay inside it; for busPort COM3, Mqtt.COM3/Prefix wins over Mqtt/Prefix when
    // present.
    const auto ownValue = [&](const QString& key) {
        settings.endGroup();
        const QVariant own = settings.value(ownGroup + key);
        settings.beginGroup(QStringLiteral("Mqtt"));
        return own.isValid() ? own : settings.value(key);
    };
    result.prefix = ownValue(QStringLiteral("Prefix")).toString().trimmed();
    // "site/" and "site" give the same topics, so <prefix>/status never gets a doubled slash.
    while (result.prefix.endsWith(QLatin1Char('/')))
        result.prefix.chop(1);
    // A Prefix that is empty after trimming and chopping takes tavrix/<host name>/<busPort>.
    if (result.prefix.isEmpty())
        result.prefix = defaultPrefix(busPort);
    // The prefix is put into topic names, where + and # are wildcards.
    if (result.prefix.contains(QLatin1Char('+')) || result.prefix.contains(QLatin1Char('#')))
        return fail(QStringLiteral("[Mqtt] Prefix must not contain + or #: \"%1\"").arg(result.prefix));

    result.clientId = ownValue(QStringLiteral("ClientId")).toString().trimmed();
    // The default id is derived from the final prefix, so a bus's own Prefix also changes its
    // default id.
    if (result.clientId.isEmpty())
        result.clientId = defaultClientId(result.prefix, QSysInfo::machineUniqueId());

    result.username = settings.value(QStringLiteral("Username")).toString();
    // The mere presence of a Password key refuses the whole section, even when a PasswordFile is
    // named too.
    if (settings.contains(QStringLiteral("Password")))
        return fail(QStringLiteral("[Mqtt] Password is not read from the settings file: put the "
                                   "password in an owner-only file named by PasswordFile"));
    const QString passwordFile = settings.value(QStringLiteral("PasswordFile")).toString().trimmed();
    const QString credential = credentialsFolder().isEmpty()
                                   ? QString()
                                   : credentialsFolder() + QLatin1Char('/') +
                                         QLatin1String(passwordCredential);
    // An existing credential file takes precedence over PasswordFile; with neither, the password
    // stays empty and a Username goes out alone.
    if (!credential.isEmpty() && QFileInfo(credential).isFile()) {
        if (result.username.isEmpty())
            return fail(QStringLiteral("[Mqtt] a password credential needs a Username"));
        // The folder is the service's own, made by the manager for it alone:
        // the file's mode says nothing (an ACL may grant the service's
        // user), so it is not checked as a PasswordFile's is.
        if (!readFirstLine(credential, QStringLiteral("MQTT password credential"),
                           &result.password, error))
            return fail(*error);
    } else if (!passwordFile.isEmpty()) {
        if (result.username.isEmpty())
            return fail(QStringLiteral("[Mqtt] PasswordFile needs a Username"));
        if (!readPasswordFile(passwordFile, &result.password, error))
            return fail(*error);
    }

    const QString accept = settings.value(QStringLiteral("AcceptCommands")).toString().trimmed().toLower();
    // The value is compared lower-cased, so "TRUE" is accepted; empty means false, and a bad value
    // is quoted only up to 40 characters.
    if (!accept.isEmpty() && accept != QLatin1String("true") && accept != QLatin1String("false"))
        return fail(QStringLiteral("[Mqtt] AcceptCommands is true or false, not \"%1\"").arg(accept.left(40)));
    result.acceptCommands = accept == QLatin1String("true");
    const QString keyFile = settings.value(QStringLiteral("CommandKeyFile")).toString().trimmed();
    if (!keyFile.isEmpty()) {
        if (!readOwnerOnlyFile(QStringLiteral("[Mqtt] CommandKeyFile"), keyFile, &result.commandKey, error))
            return fail(*error);
        // The 16 counts bytes of the key's first line, after its line ending has been chopped.
        if (result.commandKey.size() < 16)
            return fail(QStringLiteral("[Mqtt] CommandKeyFile %1: the key is shorter than 16 characters").arg(keyFile));
    }

    result.caFile = settings.value(QStringLiteral("CaFile")).toString().trimmed();
    // Only readability is checked here; the certificates themselves are not parsed.
    if (!result.caFile.isEmpty() && !QFileInfo(result.caFile).isReadable())
        return fail(QStringLiteral("[Mqtt] CaFile %1 cannot be read").arg(result.caFile));

    // enabled is set only after every check has passed, and the group is left as on the failure
    // path.
    settings.endGroup();
    result.enabled = true;
    return result;
}

QString MqttSettings::defaultPrefix(const QString& busPort)
{
    // Host "plant1" with busPort "COM3" gives "tavrix/plant1/COM3".
    return QStringLiteral("tavrix/%1/%2").arg(QSysInfo::machineHostName(), busPort);
}

QString MqttSettings::defaultClientId(const QString& prefix, const QByteArray& machineId)
{
    // Readable in the broker's log: the prefix, with what a client id had
    // better not hold replaced.
    QString readable;
    // Only the first 48 characters are used; ASCII letters and digits, '.', '_' and '-' stay, and
    // anything else becomes '-', so "tavrix/plant1/COM3" reads "tavrix-plant1-COM3".
    for (const QChar c : prefix.left(maxReadableIdLength))
        readable += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.')
                            || c == QLatin1Char('_') || c == QLatin1Char('-')
                        ? c
                        : QLatin1Char('-');
    // The machine's id is not to be shown (machine-id(5)): only a hash of it
    // with the prefix, which tells cloned machines apart whose host names agree.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(machineId);
    // The NUL byte keeps id "ab" with prefix "c" apart from id "a" with prefix "bc".
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(prefix.toUtf8());
    // The first 8 hex digits (4 bytes of the SHA-256) follow the readable part after a '-'.
    return readable + QLatin1Char('-') + QString::fromLatin1(hash.result().toHex().left(8));
}

void MqttSettings::useCredentialsDirectory(const QString& directory)
{
    // Affects only fromSettings calls made after it.
    credentialsFolder() = directory;
}

QString MqttSettings::credentialsDirectory()
{
    return credentialsFolder();
}
