#include "history/HistoryOptions.h"

#include "link/SettingsStore.h"

#include <QSysInfo>

#include <unistd.h>

bool HistoryOptions::load(const QString& database, const QString& root, HistoryOptions* options,
                          QString* error)
{
    SettingsStore store;
    store.beginGroup(QStringLiteral("History"));
    const QString databaseText = database.isEmpty() ? store.value(QStringLiteral("Database")).toString() : database;
    const QString passwordFile = store.value(QStringLiteral("PasswordFile")).toString();
    QString rootText = root.isEmpty() ? store.value(QStringLiteral("Root")).toString().trimmed() : root;
    const auto number = [&store, error](const char* name, qint64 fallback, qint64 high, qint64* out) {
        const QVariant value = store.value(QLatin1String(name));
        if (!value.isValid() || value.toString().trimmed().isEmpty()) {
            *out = fallback;
            return true;
        }
        bool ok = false;
        const qint64 given = value.toString().trimmed().toLongLong(&ok);
        if (!ok || given < 0 || given > high) {
            *error = QStringLiteral("[History] %1=%2: give a whole number from 0 to %3")
                         .arg(QLatin1String(name), value.toString().left(40))
                         .arg(high);
            return false;
        }
        *out = given;
        return true;
    };
    qint64 keepDays = 0;
    qint64 maxMb = 0;
    const QString clientId = store.value(QStringLiteral("ClientId")).toString().trimmed();
    const bool numbers = number("KeepDays", defaultKeepDays, 100000, &keepDays)
                         && number("MaxSize", defaultMaxSizeMb, 1000LL * 1000 * 1000, &maxMb);
    store.endGroup();
    if (!numbers)
        return false;
    options->keepDays = int(keepDays);
    options->maxBytes = maxMb * 1000 * 1000;
    if (!HistoryDatabase::parse(databaseText, passwordFile, &options->database, error))
        return false;

    while (rootText.endsWith(QLatin1Char('/')))
        rootText.chop(1);
    if (!rootText.isEmpty())
        options->root = rootText.toUtf8();
    if (options->root.contains('+') || options->root.contains('#')) {
        *error = QStringLiteral("the topic root must not contain + or #: \"%1\"").arg(rootText);
        return false;
    }
    options->mqtt = MqttSettings::fromSettings(store, QStringLiteral("history"), error);
    if (!error->isEmpty())
        return false;
    if (!options->mqtt.enabled) {
        options->mqtt.enabled = true;
        options->mqtt.host = QStringLiteral("127.0.0.1");
    }
    // Its own client id: never a logger's or the board's.
    options->mqtt.clientId = !clientId.isEmpty() ? clientId
                                                 : QStringLiteral("tavrix-history-%1-%2")
                                                       .arg(QSysInfo::machineHostName())
                                                       .arg(::getpid());
    return true;
}
