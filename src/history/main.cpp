/*
 * Reads the options and settings and opens the store, then runs in one of two modes. With --import
 * it takes a log root's day files into the history under a bus prefix and ends with the import's
 * result. Otherwise it joins an MQTT reader session on <root>/# to a HistoryWriter, starts
 * retention and runs the event loop until a stop signal. When the loop ends it stops the session
 * and flushes what waits. Journal lines from the writer, the session and the import all go through
 * say() to standard error.
 */
#include "history/HistoryImport.h"
#include "history/HistoryOptions.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "link/BusIdentity.h"
#include "link/HeadlessProgram.h"
#include "publish/MqttSession.h"
#include "publish/MqttSettings.h"

#include "TavrixVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// Each line is prefixed with the local time as hh:mm:ss.
void say(const QString& text)
{
    std::fprintf(stderr, "%s %s\n", qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"))),
                 qPrintable(text));
}

// The bus whose log root it is, as its logger names it by default.
QString defaultBus(const QString& logRoot)
{
    // cleanPath drops a trailing slash, so fileName() is the log root's last level. An
    // unrecognised name gives an empty bus, which main() refuses.
    const QString port = BusIdentity::portOfDefaultLogRoot(QFileInfo(QDir::cleanPath(logRoot)).fileName());
    return port.isEmpty() ? QString() : MqttSettings::defaultPrefix(port);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrix-history"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps the site's history: every line, journal line, alarm and unit state "
                       "the Tavrix buses publish to the MQTT broker, in SQLite or PostgreSQL."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version."));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("The settings file ([History], [Mqtt] for the broker; default: the user's)."),
        QStringLiteral("FILE"));
    const QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("The history: a SQLite file or postgresql://user@host:port/database "
                       "(default: [History] Database, else %1).")
            .arg(HistoryDatabase::defaultSqlitePath()),
        QStringLiteral("WHERE"));
    const QCommandLineOption rootOption(
        QStringLiteral("root"), QStringLiteral("The topic root of the buses (default tavrix)."),
        QStringLiteral("TOPIC"));
    const QCommandLineOption importOption(
        QStringLiteral("import"),
        QStringLiteral("Takes a log root's day files into the history, then ends."),
        QStringLiteral("LOGROOT"));
    const QCommandLineOption busOption(
        QStringLiteral("bus"),
        QStringLiteral("With --import: the bus's topic prefix (default: tavrix/<host>/COM<n> from the "
                       "log root's name)."),
        QStringLiteral("PREFIX"));
    parser.addOptions({helpOption, versionOption, configOption, databaseOption, rootOption, importOption,
                       busOption});
    // When start() hands back a code, the program ends with it.
    if (const auto ended = HeadlessProgram::start(
            "tavrix-history", QStringLiteral("tavrix-history %1 (the site's history)").arg(TAVRIX_VERSION),
            parser, helpOption, versionOption, configOption))
        return *ended;

    HistoryOptions options;
    QString error;
    // Settings that cannot be loaded end the program with 2 before any database is opened.
    if (!HistoryOptions::load(parser.value(databaseOption), parser.value(rootOption), &options, &error)) {
        std::fprintf(stderr, "tavrix-history: %s\n", qPrintable(error));
        return 2;
    }
    HistoryStore store;
    // The store is opened for both modes; if it cannot be opened, the program ends with 1.
    if (!store.open(options.database, &error)) {
        std::fprintf(stderr, "tavrix-history: %s\n", qPrintable(error));
        return 1;
    }

    if (parser.isSet(importOption)) {
        const QString logRoot = parser.value(importOption);
        const QString bus = parser.isSet(busOption) ? parser.value(busOption).trimmed() : defaultBus(logRoot);
        // '+' and '#' are MQTT wildcards and cannot be part of a prefix. An empty prefix, when no
        // --bus is given and the log root's name is not recognised, is refused as well.
        if (bus.isEmpty() || bus.contains(QLatin1Char('+')) || bus.contains(QLatin1Char('#'))) {
            std::fprintf(stderr, "tavrix-history: name the bus of %s with --bus PREFIX (its topic prefix)\n",
                         qPrintable(logRoot));
            return 2;
        }
        say(QStringLiteral("Importing %1 as the bus %2 into %3").arg(logRoot, bus, options.database.display()));
        HistoryImport import(store, [](const QString& text) { say(text); });
        HistoryImport::Summary summary;
        if (!import.run(logRoot, bus, &summary))
            return 1;
        say(QStringLiteral("Imported %1 files (%2 lines, %3 journal lines); %4 already in, %5 refused")
                .arg(summary.files)
                .arg(summary.lines)
                .arg(summary.journal)
                .arg(summary.skipped)
                .arg(summary.refused));
        // Any refused file makes the exit code 1, even when other files were taken in.
        return summary.refused > 0 ? 1 : 0;
    }

    HistoryWriter writer(store, options.root);
    QObject::connect(&writer, &HistoryWriter::say, &application, say);
    HistoryWriter::Retention retention;
    retention.keepDays = options.keepDays;
    retention.maxBytes = options.maxBytes;
    writer.setRetention(retention);
    say(QStringLiteral("History of %1/# in %2 (kept %3 days, at most %4 MB)")
            .arg(QString::fromUtf8(options.root), options.database.display())
            .arg(options.keepDays)
            .arg(options.maxBytes / 1000000));

    // QoS 1: the broker hands every line on until the history has it; what
    // comes twice after a reconnect is stored once (HistoryWriter).
    MqttSession session(options.mqtt, MqttSession::Role::reader(options.root + "/#", 1));
    QObject::connect(&session, &MqttSession::notice, &application, say);
    // On every new connection the writer ranks the repeated messages afresh, so each line is
    // stored once.
    QObject::connect(&session, &MqttSession::connectionChanged, &writer, &HistoryWriter::connectionChanged);
    QObject::connect(&session, &MqttSession::received, &writer,
                     [&writer](const QByteArray& topic, const QByteArray& payload, bool retained) {
                         // Each message is stamped with its arrival time, which the writer uses
                         // for rows that carry no time of their own.
                         writer.take(topic, payload, retained, QDateTime::currentDateTimeUtc());
                     });
    // The stop signal only quits the loop, so the session is stopped and the final flush still
    // runs. If the handler cannot be set, the program ends with 1 before connecting.
    if (!HeadlessProgram::onStopSignal("tavrix-history", &application,
                                       [](const QString&) { QCoreApplication::quit(); }))
        return 1;

    session.start();
    // The first retention pass runs at start instead of after everyMs.
    writer.runRetention();
    const int code = QCoreApplication::exec();
    // The session is stopped before the final flush so that no message arrives while the last
    // batch is written.
    session.stop();
    writer.flush();
    say(QStringLiteral("History stopped (%1 lines stored)").arg(writer.stored()));
    return code;
}
