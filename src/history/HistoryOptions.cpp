/*
 * Fills HistoryOptions from the settings' [History] group, with a database or root given on the
 * command line taking precedence. It then has the database text, the topic root and the broker
 * settings checked by their own parsers, in that order. The first failure leaves its reason in
 * `error` and returns false, and the options may already be partly filled by then.
 */
#include "history/HistoryOptions.h"

#include "link/SettingsStore.h"
#include "publish/SiteReader.h"


bool HistoryOptions::load(const QString& database, const QString& root, HistoryOptions* options,
                          QString* error)
{
    SettingsStore store;
    store.beginGroup(QStringLiteral("History"));
    const QString databaseText = database.isEmpty() ? store.value(QStringLiteral("Database")).toString() : database;
    const QString passwordFile = store.value(QStringLiteral("PasswordFile")).toString();
    QString rootText = root.isEmpty() ? store.value(QStringLiteral("Root")).toString().trimmed() : root;
    // Reads one whole-number setting: absent or blank gives the fallback, otherwise it must parse
    // and lie in 0..high; KeepDays=-3 or MaxSize=abc fails, naming the setting and its first 40
    // characters.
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
    // The && stops at the first bad number, so MaxSize is not read once KeepDays fails; the group
    // is ended before either path returns.
    const bool numbers = number("KeepDays", defaultKeepDays, 100000, &keepDays)
                         && number("MaxSize", defaultMaxSizeMb, 1000LL * 1000 * 1000, &maxMb);
    store.endGroup();
    if (!numbers)
        return false;
    options->keepDays = int(keepDays);
    // MaxSize is in decimal megabytes: 20000 gives 20,000,000,000 bytes, and the ceiling of 10^9
    // MB keeps the product far inside qint64.
    options->maxBytes = maxMb * 1000 * 1000;
    if (!HistoryDatabase::parse(databaseText, passwordFile, &options->database, error))
        return false;

    if (!SiteReader::readRoot(rootText, &options->root, error))
        return false;
    // broker() reports through `error` rather than a flag, so a non-empty error after the call is
    // taken as failure.
    options->mqtt = SiteReader::broker(store, QStringLiteral("history"), clientId, error);
    if (!error->isEmpty())
        return false;
    return true;
}
