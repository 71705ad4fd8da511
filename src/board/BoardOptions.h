#pragma once

#include "board/BoardUsers.h"
#include "board/ServerLimits.h"
#include "history/HistoryDatabase.h"
#include "publish/MqttSettings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// How the board runs: where it listens, who may look, which broker it reads.
// From the settings file's [Board] and [Mqtt] sections, then the command line.
//
// Safe by default: it listens on 127.0.0.1:8080. Listening on any other
// address needs an access token (an owner-only file, like the MQTT password
// file); TLS is on when a certificate and its key are given.
struct BoardOptions {
    static constexpr quint16 defaultPort = 8080;

    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = defaultPort;
    // Who may look (and who may act) with which token; empty: no token
    // asked (loopback only). See BoardUsers for the file's two forms.
    BoardUsers users;
    QString certificateFile;
    QString keyFile;
    QByteArray root = "tavrix"; // the board reads <root>/#
    MqttSettings mqtt;
    ServerLimits limits;
    // The bus prefixes the board shows (each with what lies below it); empty:
    // every bus under the root. The broker's ACL decides who may publish
    // where; this keeps what others may write off the board.
    QStringList trustedPrefixes;
    // The site history the board reads: [History] Database (and
    // PasswordFile), the settings tavrix-history writes by, else its default file.
    // None when the setting cannot be used: the board serves its live page
    // all the same, and the history's routes say `historyProblem`.
    std::optional<HistoryDatabase> historyDatabase;
    QString historyProblem;
    // [Board] CommandKeyFile: the site's command key (owner-only file), with
    // which the board signs every command; the buses check it. Never shown.
    QByteArray commandKey;

    bool loopbackOnly() const { return listenAddress.isLoopback(); }
    bool needsToken() const { return !users.isEmpty(); }
    bool tls() const { return !certificateFile.isEmpty(); }
    bool trusts(const QString& prefix) const;

    // "ADDR:PORT", "[v6]:PORT" or ":PORT"; false when it is none of them.
    static bool parseListen(const QString& text, QHostAddress* address, quint16* port);

    // Reads the settings (the store's file, see SettingsStore) and applies the
    // command line's values on top. False with the reason in `error`.
    static bool load(const QString& listen, const QString& tokenFile, const QString& certificate,
                     const QString& key, const QString& root, BoardOptions* options,
                     QString* error, const QString& history = QString());
};
