#pragma once

#include "history/HistoryDatabase.h"
#include "publish/MqttSettings.h"

#include <QByteArray>
#include <QString>

// How tavrix-history runs: the database, how long it keeps what, the broker
// and the topic root. From the settings file's [History] and [Mqtt], then
// the command line.
//   [History]
//   Database=postgresql://tavrix@db.example/tavrix   (default: SQLite)
//   PasswordFile=/etc/tavrix/history-db.password      (owner-only)
//   KeepDays=400                                      (0: no limit)
//   MaxSize=20000                                     (MB, 0: no limit)
//   Root=tavrix
struct HistoryOptions {
    static constexpr int defaultKeepDays = 400;
    static constexpr qint64 defaultMaxSizeMb = 20000;

    HistoryDatabase database;
    int keepDays = defaultKeepDays;
    qint64 maxBytes = defaultMaxSizeMb * 1000 * 1000;
    QByteArray root = "tavrix";
    MqttSettings mqtt;

    // `database` and `root` from the command line win over the settings'.
    static bool load(const QString& database, const QString& root, HistoryOptions* options,
                     QString* error);
};
