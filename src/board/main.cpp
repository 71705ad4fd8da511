/*
 * Runs the site board as a headless program: it reads the command line and the board's options,
 * fits the connection caps to the process's descriptor limit, then builds the model, the server
 * and a reader session on the broker and wires them together. A message from the broker goes first
 * to the server's command tracker and only otherwise to the model. The handlers call the server's
 * modelChanged() after each change they make, and a one-minute timer drops buses gone silent. The
 * session starts only after every handler and the stop signal are in place, and it is stopped once
 * the event loop returns.
 */
#include "board/BoardCommands.h"
#include "board/BoardModel.h"
#include "board/BoardOptions.h"
#include "board/BoardServer.h"
#include "board/BoundJournal.h"
#include "link/HeadlessProgram.h"
#include "publish/MqttSession.h"

#include "TavrixVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

// Writes one line to stderr prefixed with the local time as hh:mm:ss; the journal, the session and
// the commands all report through it.
void say(const QString& text)
{
    std::fprintf(stderr, "%s %s\n", qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"))),
                 qPrintable(text));
}

// The connection caps need their descriptors: the soft limit is raised to
// what they need where the hard limit allows, and the caps come down to
// what it gives where it does not, so accept() never runs out.
void fitDescriptors(ServerLimits* limits)
{
    rlimit limit{};
    // If the limit cannot be read, the caps stay as configured.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t needed = static_cast<rlim_t>(limits->fileDescriptors());
    if (limit.rlim_cur < needed) {
        // The soft limit can rise only as far as the hard limit; the second getrlimit reads what
        // was actually set, since setrlimit's result is not checked.
        limit.rlim_cur = std::min(needed, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur >= needed)
        return;
    // For example, if room came to 900 with pages at 50, pages stay min(50, 300) = 50 and
    // connections get 850; each cap also has a floor, 8 pages and 16 connections.
    const int room = std::max(32, static_cast<int>(limit.rlim_cur) - ServerLimits::reservedDescriptors);
    limits->pages = std::max(8, std::min(limits->pages, room / 3));
    limits->connections = std::max(16, room - limits->pages);
    say(QStringLiteral("Only %1 file descriptors (LimitNOFILE): at most %2 connections and %3 pages")
            .arg(limit.rlim_cur)
            .arg(limits->connections)
            .arg(limits->pages));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrix-board"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows every Tavrix bus of a site in a browser from the MQTT broker the "
                       "loggers and consoles publish to; operators with their own token may "
                       "acknowledge and shelve alarms."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version."));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("The settings file ([Mqtt] for the broker, [Board]; default: the user's)."),
        QStringLiteral("FILE"));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"), QStringLiteral("Address and port to serve on (default 127.0.0.1:8080)."),
        QStringLiteral("ADDR:PORT"));
    const QCommandLineOption tokenOption(
        QStringLiteral("token-file"),
        QStringLiteral("Owner-only file of the access token, or of user:token[:operator] lines "
                       "(needed beyond loopback; operators may acknowledge and shelve)."),
        QStringLiteral("FILE"));
    const QCommandLineOption certificateOption(QStringLiteral("certificate"),
                                               QStringLiteral("TLS: the certificate (PEM)."),
                                               QStringLiteral("FILE"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
                                       QStringLiteral("TLS: the certificate's private key (PEM)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption rootOption(
        QStringLiteral("root"), QStringLiteral("The topic root of the buses (default tavrix)."),
        QStringLiteral("TOPIC"));
    const QCommandLineOption historyOption(
        QStringLiteral("history"),
        QStringLiteral("The site history to search: an SQLite file or postgresql://USER@HOST:PORT/NAME "
                       "(default: [History] Database, else tavrix-history's default file)."),
        QStringLiteral("DATABASE"));
    parser.addOptions({helpOption, versionOption, configOption, listenOption, tokenOption,
                       certificateOption, keyOption, rootOption, historyOption});
    // A returned value means the program ends with that exit code before anything is built.
    if (const auto ended = HeadlessProgram::start(
            "tavrix-board", QStringLiteral("tavrix-board %1 (site board in the browser)").arg(TAVRIX_VERSION),
            parser, helpOption, versionOption, configOption))
        return *ended;

    BoardOptions options;
    QString error;
    // A bad option exits with 2, apart from the 1 of a server that cannot start or a stop signal
    // that cannot be caught.
    if (!BoardOptions::load(parser.value(listenOption), parser.value(tokenOption),
                            parser.value(certificateOption), parser.value(keyOption),
                            parser.value(rootOption), &options, &error, parser.value(historyOption))) {
        std::fprintf(stderr, "tavrix-board: %s\n", qPrintable(error));
        return 2;
    }

    // Runs before BoardServer is made from the options, so the server gets the caps as fitted.
    fitDescriptors(&options.limits);
    BoundJournal bounds;
    QObject::connect(&bounds, &BoundJournal::say, &application, say);
    BoardModel model(options.root);
    model.setTrustedPrefixes(options.trustedPrefixes);
    // The model's bounds go to the same journal as the server's boundHit; bounds is declared
    // before model, so it outlives this lambda that holds it by reference.
    model.onBound = [&bounds](const QString& bound, const QString& detail) { bounds.bit(bound, detail); };
    BoardServer server(model, options);
    QObject::connect(&server, &BoardServer::boundHit, &bounds, &BoundJournal::bit);
    // Buses that went and stay silent leave the board.
    QTimer silentBuses;
    // dropSilentBuses returns how many buses it removed; the server is told only when that is
    // nonzero.
    QObject::connect(&silentBuses, &QTimer::timeout, &server, [&model, &server] {
        if (model.dropSilentBuses(QDateTime::currentDateTimeUtc()) > 0)
            server.modelChanged();
    });
    // Every 60000 ms, that is once a minute.
    silentBuses.start(60000);
    if (!server.start(&error)) {
        std::fprintf(stderr, "tavrix-board: %s\n", qPrintable(error));
        return 1;
    }
    say(QStringLiteral("Serving %1://%2:%3/ (%4)")
            .arg(options.tls() ? QStringLiteral("https") : QStringLiteral("http"),
                 options.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                     ? QLatin1Char('[') + options.listenAddress.toString() + QLatin1Char(']')
                     : options.listenAddress.toString())
            .arg(server.port())
            .arg(!options.needsToken() ? QStringLiteral("no token, this machine only")
                 : options.users.hasOperators() ? QStringLiteral("access token needed; operators may act")
                                                : QStringLiteral("access token needed")));
    if (!options.historyProblem.isEmpty())
        say(QStringLiteral("No history search: %1").arg(options.historyProblem));
    if (!options.trustedPrefixes.isEmpty())
        say(QStringLiteral("Showing only the buses under %1").arg(options.trustedPrefixes.join(QStringLiteral(", "))));
    // Serving beyond loopback without TLS is allowed, but it is logged at start.
    if (!options.loopbackOnly() && !options.tls())
        say(QStringLiteral("Warning: without TLS the access token and the buses travel in the clear"));

    // QoS 0: a live view with a clean session. After a reconnect the broker
    // sends every retained status and state again; a line lost meanwhile
    // is in the bus's daily log.
    MqttSession session(options.mqtt, MqttSession::Role::reader(options.root + "/#", 0));
    QObject::connect(&session, &MqttSession::notice, &application, say);
    // Every change of the broker connection is stamped in UTC on the model and always pushed to
    // the browsers.
    QObject::connect(&session, &MqttSession::connectionChanged, &server, [&model, &server](bool connected) {
        model.setBrokerConnected(connected, QDateTime::currentDateTimeUtc());
        server.modelChanged();
    });
    // Operators' commands go to their buses through the same session; the
    // buses' answers come back on it (the broker's ACL lets the board's user
    // write <prefix>/command/#).
    QObject::connect(&server.commands(), &BoardCommands::send, &session, &MqttSession::enqueue);
    QObject::connect(&server.commands(), &BoardCommands::journal, &application, say);
    // A bus's answer to a command is consumed by the command tracker and never reaches the model;
    // any other message goes to the model, and only one that changed it is pushed.
    QObject::connect(&session, &MqttSession::received, &server,
                     [&model, &server](const QByteArray& topic, const QByteArray& payload, bool retained) {
                         const QDateTime now = QDateTime::currentDateTimeUtc();
                         if (server.commands().take(topic, payload, now))
                             return;
                         if (model.take(topic, payload, retained, now))
                             server.modelChanged();
                     });

    // The stop signal quits the event loop; if it cannot be caught, the program exits with 1
    // before the session starts.
    if (!HeadlessProgram::onStopSignal("tavrix-board", &application,
                                       [](const QString&) { QCoreApplication::quit(); }))
        return 1;

    // Started only now, so no message can arrive before its handlers are connected.
    session.start();
    const int code = QCoreApplication::exec();
    // Stopped after the loop ends and before the objects it feeds are destroyed.
    session.stop();
    say(QStringLiteral("Board stopped"));
    return code;
}
