#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

// The [Mqtt] section of the settings file. Without the section publishing is
// off. The password lives in a file of its own that only its owner may read;
// it is never in the settings file and never shown.
struct MqttSettings {
    static constexpr int defaultPort = 1883;
    static constexpr qsizetype defaultQueueLimit = 200000;
    static constexpr qint64 defaultQueueBytes = 64 * 1024 * 1024;

    bool enabled = false;
    QString host;
    int port = defaultPort;
    QString clientId;
    // Topics are <prefix>/status, <prefix>/unit/NN/line, ...
    QString prefix;
    QString username;
    QByteArray password;
    QString caFile; // TLS when set
    qsizetype queueLimit = defaultQueueLimit; // QueueLimit
    qint64 queueBytes = defaultQueueBytes;    // not a setting
    // AcceptCommands: the bus takes the site board's commands from
    // <prefix>/command/# (the broker's ACL says who may write there).
    bool acceptCommands = false;
    // CommandKeyFile: an owner-only file whose first line is the site's
    // command key; commands must then be signed with it. Never shown.
    QByteArray commandKey;

    // Reads the section. `busPort` names the bus in the default prefix
    // (tavrix/<host name>/<busPort>); a section [Mqtt.<busPort>] gives that
    // bus its own Prefix and ClientId in a file that serves several buses. A bad section gives a disabled
    // result and the reason in `error`; no section gives a disabled one and
    // an empty `error`.
    static MqttSettings fromSettings(QSettings& settings, const QString& busPort, QString* error);

    // The prefix of the bus on `busPort` whose settings name none:
    // tavrix/<host>/<port>.
    static QString defaultPrefix(const QString& busPort);

    // The client id of a bus whose settings name none: the prefix made
    // readable, and a short hash of the machine's id and the prefix, so two
    // buses (on one machine, or on cloned machines of one host name) never
    // share one and the broker never drops one bus for the other.
    static QString defaultClientId(const QString& prefix, const QByteArray& machineId);
    static constexpr int maxReadableIdLength = 48;

    // The first line of `path`, which must be a regular file that neither the
    // group nor others can read or write. False with the reason in `error`.
    static bool readPasswordFile(const QString& path, QByteArray* password, QString* error);

    // The folder where the service manager hands the service its credentials
    // (systemd's LoadCredential=, the unit's %d). When it holds
    // `passwordCredential`, that is the password, before any PasswordFile:
    // the manager read a root-only file for a service that may not.
    static void useCredentialsDirectory(const QString& directory);
    static QString credentialsDirectory();
    static constexpr const char* passwordCredential = "tavrix-mqtt-password";
    // The same for any secret of one line; `what` names it in `error`.
    static bool readOwnerOnlyFile(const QString& what, const QString& path, QByteArray* secret,
                                  QString* error);
};
