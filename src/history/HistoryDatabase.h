#pragma once

#include <QByteArray>
#include <QString>

class SettingsStore;

// Where the history lives, from `[History] Database=`: empty for the SQLite
// file at its default place, a path (or sqlite:///path) for another file,
// or postgresql://user@host:port/database for a PostgreSQL server (a Unix
// socket: postgresql://user@/database?host=/run/postgresql). The password is
// never in the setting (the settings file is readable by many): it comes
// from `[History] PasswordFile` (owner-only) or, for the service, the
// credential `tavrix-history-database-password`. It is never shown: display()
// masks it.
struct HistoryDatabase {
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path; // SQLite: the file
    QString host; // PostgreSQL: a host name, an address or a socket folder
    int port = 5432;
    QString database;
    QString user;
    QByteArray password;

    // $STATE_DIRECTORY/history.sqlite for a service (systemd's
    // StateDirectory=, /var/lib/tavrix), else the user's
    // $XDG_DATA_HOME/Tavrix/history.sqlite.
    static QString defaultSqlitePath();
    // The setting's text and the password file; false with the reason.
    static bool parse(const QString& setting, const QString& passwordFile, HistoryDatabase* out,
                      QString* error);
    // From the [History] section of the settings.
    static bool fromSettings(SettingsStore& store, HistoryDatabase* out, QString* error);
    // For messages: the place, the password masked.
    QString display() const;
};
