/*
 * Turns the [History] Database setting and its password file into a HistoryDatabase, and writes
 * one back out for messages with the password masked. parse resets the result, then tries in order
 * an empty setting (the default SQLite file), an absolute path, a sqlite URL and finally a
 * postgresql or postgres URL, refusing anything else. fromSettings only reads the two keys and
 * hands them to parse; display builds the URL form that parse reads.
 */
#include "history/HistoryDatabase.h"

#include "link/SettingsStore.h"
#include "publish/MqttSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {
const QString credentialName = QStringLiteral("tavrix-history-database-password");
}

QString HistoryDatabase::defaultSqlitePath()
{
    // STATE_DIRECTORY may list several folders separated by colons; the first is used, and an
    // unset variable gives an empty string and falls back to the user's data location.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").split(QLatin1Char(':')).value(0);
    if (!state.isEmpty())
        return QDir(state).filePath(QStringLiteral("history.sqlite"));
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Tavrix/history.sqlite");
}

bool HistoryDatabase::parse(const QString& setting, const QString& passwordFile, HistoryDatabase* out,
                            QString* error)
{
    *out = HistoryDatabase();
    const QString text = setting.trimmed();
    if (text.isEmpty()) {
        out->path = defaultSqlitePath();
        return true;
    }
    // A leading slash is taken as a file path before any URL parsing, so such a setting never
    // reaches QUrl.
    if (text.startsWith(QLatin1Char('/'))) {
        out->path = text;
        return true;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("sqlite") && url.isValid() && !url.path().isEmpty()) {
        out->path = url.path();
        return true;
    }
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))) {
        *error = QStringLiteral("[History] Database: give a file path or postgresql://user@host:port/database");
        return false;
    }
    if (!url.password().isEmpty()) {
        // Said without the URL: it holds the password.
        *error = QStringLiteral("[History] Database holds a password: the settings file is no place for "
                                "it. Put it in an owner-only file named by [History] PasswordFile");
        return false;
    }
    out->kind = Kind::PostgreSQL;
    out->host = url.host();
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("host")))
        out->host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (out->host.isEmpty())
        out->host = QStringLiteral("/run/postgresql");
    out->port = url.port(5432);
    // The path minus its leading slash is the database: "/plant" gives "plant", while an empty
    // path or "/a/b" is refused below.
    out->database = url.path().mid(1);
    out->user = url.userName(QUrl::FullyDecoded);
    if (out->database.isEmpty() || out->database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("[History] Database: the URL names no database (postgresql://user@host/database)");
        return false;
    }
    QString file = passwordFile.trimmed();
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    // An explicit PasswordFile wins; only without one is the credential file looked for, and only
    // if it exists, so no password at all is also accepted.
    if (file.isEmpty() && !credentials.isEmpty()
        && QFileInfo::exists(QDir(credentials).filePath(credentialName)))
        file = QDir(credentials).filePath(credentialName);
    if (!file.isEmpty()) {
        QByteArray secret;
        // On failure the reader's own message is left in error.
        if (!MqttSettings::readOwnerOnlyFile(QStringLiteral("history database password file"), file,
                                             &secret, error))
            return false;
        out->password = secret;
    }
    return true;
}

bool HistoryDatabase::fromSettings(SettingsStore& store, HistoryDatabase* out, QString* error)
{
    store.beginGroup(QStringLiteral("History"));
    const QString setting = store.value(QStringLiteral("Database")).toString();
    const QString passwordFile = store.value(QStringLiteral("PasswordFile")).toString();
    store.endGroup();
    return parse(setting, passwordFile, out, error);
}

QString HistoryDatabase::display() const
{
    if (kind == Kind::SQLite)
        return path;
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    if (!password.isEmpty())
        url.setPassword(QStringLiteral("***"));
    // A socket folder cannot be a URL host, so it follows as ?host=, the same form parse reads
    // back.
    if (host.startsWith(QLatin1Char('/'))) {
        url.setPath(QLatin1Char('/') + database);
        return url.toString() + QStringLiteral("?host=") + host;
    }
    url.setHost(host);
    url.setPort(port);
    url.setPath(QLatin1Char('/') + database);
    return url.toString();
}
