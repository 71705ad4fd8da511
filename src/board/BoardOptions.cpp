/*
 * Turns the board's settings and command-line values into a BoardOptions. load reads the [Board]
 * group of the settings store and lets each non-empty command-line argument replace its setting.
 * It then clamps the tunable server limits, collects the trusted prefixes, reads the history and
 * broker settings, and checks that the values fit together, stopping at the first problem with its
 * reason in error. parseListen splits an ADDRESS:PORT text, and trusts matches a bus prefix
 * against the trusted list on whole path segments. A history setting that cannot be used does not
 * fail the load; it only fills historyProblem.
 */
#include "board/BoardOptions.h"

#include "link/SettingsStore.h"
#include "publish/SiteReader.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

bool BoardOptions::parseListen(const QString& text, QHostAddress* address, quint16* port)
{
    // The last colon splits host from port, so an IPv6 host keeps its own colons: "[::1]:8080"
    // gives "[::1]" and "8080".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = text.left(colon);
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number == 0 || number > 65535)
        return false;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QHostAddress parsed;
    // An empty host (":8080") listens on every address; "localhost" is mapped by hand because
    // setAddress takes only literal addresses.
    if (host.isEmpty())
        parsed = QHostAddress(QHostAddress::Any);
    else if (host == QLatin1String("localhost"))
        parsed = QHostAddress(QHostAddress::LocalHost);
    else if (!parsed.setAddress(host))
        return false;
    *address = parsed;
    *port = static_cast<quint16>(number);
    return true;
}

bool BoardOptions::trusts(const QString& prefix) const
{
    if (trustedPrefixes.isEmpty())
        return true;
    for (const QString& trusted : trustedPrefixes) {
        // Matching on whole segments: "site/a" takes "site/a" and "site/a/b" but not "site/ab".
        if (prefix == trusted || prefix.startsWith(trusted + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool BoardOptions::load(const QString& listen, const QString& tokenFile, const QString& certificate,
                        const QString& key, const QString& root, BoardOptions* options,
                        QString* error, const QString& historyText)
{
    SettingsStore store;
    store.beginGroup(QStringLiteral("Board"));
    // A non-empty command-line value wins; otherwise the stored setting, trimmed, is used, so the
    // command line cannot set a value back to empty.
    const auto setting = [&store](const char* name, const QString& given) {
        return given.isEmpty() ? store.value(QLatin1String(name)).toString().trimmed() : given;
    };
    const QString listenText = setting("Listen", listen);
    const QString tokenPath = setting("TokenFile", tokenFile);
    options->certificateFile = setting("CertificateFile", certificate);
    options->keyFile = setting("KeyFile", key);
    QString rootText = setting("Root", root);
    // Bounds a site may tune (seconds and counts); the defaults suit most.
    const auto number = [&store](const char* name, int fallback, int low, int high) {
        bool ok = false;
        const int value = store.value(QLatin1String(name)).toInt(&ok);
        return ok ? std::clamp(value, low, high) : fallback;
    };
    ServerLimits& limits = options->limits;
    // Timeouts are set in seconds and kept in milliseconds: the fallback is the current value in
    // whole seconds, and HeaderTimeout=500 is clamped to 300 and stored as 300000.
    limits.headerTimeoutMs = number("HeaderTimeout", limits.headerTimeoutMs / 1000, 1, 300) * 1000;
    limits.idleTimeoutMs = number("IdleTimeout", limits.idleTimeoutMs / 1000, 1, 3600) * 1000;
    limits.pingIntervalMs = number("PingInterval", limits.pingIntervalMs / 1000, 1, 3600) * 1000;
    limits.connections = number("Connections", limits.connections, 16, 10000);
    limits.connectionsPerPeer = number("ConnectionsPerAddress", limits.connectionsPerPeer, 1, 10000);
    limits.pages = number("Pages", limits.pages, 1, 10000);
    // Prefixes may be stored as a list or as one comma-separated string; joining and then
    // splitting on commas gives one flat list either way, and empty items are dropped.
    for (const QString& prefix : store.value(QStringLiteral("Prefixes")).toStringList().join(QLatin1Char(',')).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString trimmed = prefix.trimmed();
        // Trailing slashes are cut so "site/a/" matches like "site/a" in trusts; a prefix made
        // only of slashes ends up empty and is skipped.
        while (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        if (!trimmed.isEmpty())
            options->trustedPrefixes.append(trimmed);
    }
    const QString clientId = store.value(QStringLiteral("ClientId")).toString().trimmed();
    const QString commandKeyFile = store.value(QStringLiteral("CommandKeyFile")).toString().trimmed();
    store.endGroup();
    // Read after endGroup, so these keys come from the [History] section and not from [Board].
    const QString historyPasswordFile = store.value(QStringLiteral("History/PasswordFile")).toString();
    const QString historySetting = !historyText.isEmpty() ? historyText : store.value(QStringLiteral("History/Database")).toString();
    HistoryDatabase history;
    // When parsing fails, historyDatabase stays unset and historyProblem holds the reason, but the
    // load goes on.
    if (HistoryDatabase::parse(historySetting, historyPasswordFile, &history, &options->historyProblem))
        options->historyDatabase = history;

    if (!commandKeyFile.isEmpty()) {
        if (!MqttSettings::readOwnerOnlyFile(QStringLiteral("command key file"), commandKeyFile,
                                             &options->commandKey, error))
            return false;
        // The size counts bytes of the file's content, so 16 is the minimum in bytes.
        if (options->commandKey.size() < 16) {
            *error = QStringLiteral("command key file %1: the key is shorter than 16 characters").arg(commandKeyFile);
            return false;
        }
    }

    // An empty listen text keeps the address and port that options already holds.
    if (!listenText.isEmpty()
        && !parseListen(listenText, &options->listenAddress, &options->listenPort)) {
        *error = QStringLiteral("cannot listen on \"%1\": give ADDRESS:PORT, e.g. 127.0.0.1:8080")
                     .arg(listenText);
        return false;
    }
    if (!tokenPath.isEmpty() && !BoardUsers::readFile(tokenPath, &options->users, error))
        return false;
    // This check comes after the token file is read: a non-loopback address with no users is
    // refused.
    if (!options->loopbackOnly() && !options->needsToken()) {
        *error = QStringLiteral("listening on %1 (beyond this machine) needs an access token: "
                                "--token-file FILE (owner-only)")
                     .arg(options->listenAddress.toString());
        return false;
    }
    if (options->certificateFile.isEmpty() != options->keyFile.isEmpty()) {
        *error = QStringLiteral("TLS needs both a certificate file and its key file");
        return false;
    }
    // Only readability is checked here; whether the files are a PEM certificate and key is found
    // out in BoardServer::start.
    for (const QString& file : {options->certificateFile, options->keyFile}) {
        if (!file.isEmpty() && !QFileInfo(file).isReadable()) {
            *error = QStringLiteral("cannot read %1").arg(file);
            return false;
        }
    }

    if (!SiteReader::readRoot(rootText, &options->root, error))
        return false;
    // broker reports failure only through error, so the test is whether error is now non-empty,
    // which needs error to come in empty.
    options->mqtt = SiteReader::broker(store, QStringLiteral("board"), clientId, error);
    if (!error->isEmpty())
        return false;
    return true;
}
