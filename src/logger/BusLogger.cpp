#include "BusLogger.h"

#include "TavrixVersion.h"
#include "bus/BusCore.h"
#include "bus/RealTimeGuard.h"
#include "monitor/DailyLog.h"
#include "link/Clock.h"
#include "link/ConnectionSettings.h"
#include "link/Prompter.h"
#include "link/BusIdentity.h"
#include "link/HeadlessProgram.h"
#include "link/Questions.h"
#include "link/SettingsStore.h"
#include "link/port/QtSerialPortAdapter.h"
#include "monitor/Beeper.h"
#include "monitor/Journal.h"
#include "monitor/LogRootLock.h"
#include "publish/MqttSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

// Questions nobody can answer here: every message goes to standard error and
// every question is answered No.
class StderrPrompter : public Prompter {
public:
    bool askYesNo(const QString& title, const QString& text, Icon) override
    {
        std::fprintf(stderr, "%s: %s (answered No)\n", qPrintable(title), qPrintable(text));
        return false;
    }
    void showMessage(const QString&, const QString& text) override
    {
        std::fprintf(stderr, "tavrix-logger: %s\n", qPrintable(text));
    }
};

// A service has no speaker; the alarm is in the journal and on the broker.
class SilentBeeper : public Beeper {
public:
    void beep() override {}
};

BusLogger::BusLogger(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_clock(std::make_unique<Clock>()),
      m_prompter(std::make_unique<StderrPrompter>()), m_beeper(std::make_unique<SilentBeeper>()),
      m_port(std::make_unique<QtSerialPortAdapter>())
{
    if (!m_options.device.isEmpty())
        m_port->setFixedDevice(m_options.device);
    m_core = std::make_unique<BusCore>(*m_port, *m_beeper, *m_clock);
    m_core->questions().answerDirectly(*m_prompter);
    // Several loggers may share a terminal or a log collector: each line
    // names its bus's port.
    const QByteArray port = busPort().toLatin1();
    connect(&m_core->journal(), &Journal::recorded, this, [port](const QByteArray& line) {
        std::fprintf(stderr, "%s %s\n", port.constData(), line.constData());
        std::fflush(stderr);
    });
    connect(m_core.get(), &BusCore::operatorWarning, this, [](const QString& text) {
        std::fprintf(stderr, "tavrix-logger: %s\n", qPrintable(text));
    });
}

BusLogger::~BusLogger() = default;

bool BusLogger::start()
{
    // The console's start-up, as its settings window would run it.
    // Publishing starts first, so the broker hears the port open too.
    m_core->startPublishing(busPort());
    m_core->mainLoad();
    const BusIdentity& identity = BusIdentity::current();
    m_core->journal().record(
        QStringLiteral("Logger started on %1%2, log root %3")
            .arg(busPort(),
                 identity.name.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(identity.name),
                 QDir::toNativeSeparators(DailyLog::logRoot())));
    ConnectionSettings& connection = m_core->connection();
    connection.onLoad();
    connection.onPortChosen(m_options.port);
    // Nobody is asked here: a port that does not open is told on standard
    // error at once, so OK has run to its end when accept() returns.
    connection.accept(m_options.range64);
    return connection.settingsDone();
}

QString BusLogger::busPort() const
{
    return QStringLiteral("COM%1").arg(m_options.port);
}

void BusLogger::stop(const QString& why)
{
    // Each line is written whole within its handler, so none is half done
    // here; what waits for the disk is on it before the port closes.
    m_core->journal().summariseRepeats(true);
    m_core->journal().record(QStringLiteral("Logger stopped (%1)").arg(why));
    // Lines the disk refuses get a few seconds more, then a rescue file.
    const QString rescueNote = m_core->finishLogging();
    int exitCode = 0;
    if (!rescueNote.isEmpty()) {
        std::fprintf(stderr, "tavrix-logger: %s\n", qPrintable(rescueNote));
        exitCode = linesRescuedExitCode;
    }
    m_port->setPortOpen(false);
    m_core->stopPublishing(); // says "offline" and waits for the session
    QCoreApplication::exit(exitCode);
}

namespace {

QString versionText()
{
    return QStringLiteral("tavrix-logger %1 (bus logger without windows)")
        .arg(QStringLiteral(TAVRIX_VERSION));
}

} // namespace

int runBusLogger(int argc, char** argv)
{
    // A service manager may start the logger real-time: the start (settings,
    // rescued lines) runs at normal priority, and the bus asks again when
    // polling starts (RealTimeRequest), bounded by its guard.
    if (RealTimeGuard::isRealTime(0))
        RealTimeGuard::makeOrdinary(::gettid());
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrix-logger"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Masters one Tavrix bus without windows: polls the units, keeps the daily "
                       "logs and the journal, and publishes to MQTT when the settings file has an "
                       "[Mqtt] section."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version."));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("COM n (1 to 4) of the settings file's [Ports]."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("Opens this device instead."),
                                          QStringLiteral("PATH"));
    const QCommandLineOption rangeOption(QStringLiteral("range"),
                                         QStringLiteral("Addresses 00-31 (32) or 00-63 (64); default [Bus] Range, else 32."),
                                         QStringLiteral("32|64"), QStringLiteral("32"));
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("The settings file (default: the user's)."),
        QStringLiteral("FILE"));
    const QCommandLineOption credentialsOption(
        QStringLiteral("credentials"),
        QStringLiteral("The service's credentials folder (systemd's %d): its file "
                       "tavrix-mqtt-password is the MQTT password."),
        QStringLiteral("DIR"));
    parser.addOptions({helpOption, versionOption, portOption, deviceOption, rangeOption,
                       configOption, credentialsOption});
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "tavrix-logger: %s (see --help)\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("%s\n", qPrintable(versionText()));
        return 0;
    }

    BusLogger::Options options;
    bool ok = false;
    options.port = parser.value(portOption).toInt(&ok);
    if (!ok || options.port < 1 || options.port > 4) {
        std::fprintf(stderr, "tavrix-logger: --port takes 1 to 4\n");
        return 2;
    }
    const QString range = parser.value(rangeOption);
    if (range != QLatin1String("32") && range != QLatin1String("64")) {
        std::fprintf(stderr, "tavrix-logger: --range takes 32 or 64\n");
        return 2;
    }
    options.device = parser.value(deviceOption);
    if (parser.isSet(configOption)
        && !HeadlessProgram::useConfigFile("tavrix-logger", parser.value(configOption)))
        return 2;
    if (parser.isSet(credentialsOption))
        MqttSettings::useCredentialsDirectory(parser.value(credentialsOption));
    if (!HeadlessProgram::settingsFileIsUsable("tavrix-logger"))
        return 2;
    const QString settingsFile = SettingsStore().fileName();

    // Who this bus is among the others of the machine: its name, range and
    // log root, from [Bus] (or [Bus.COMn] where one file serves several buses).
    const QString port = QStringLiteral("COM%1").arg(options.port);
    BusIdentity identity;
    QString badSetting;
    {
        SettingsStore store;
        if (!BusIdentity::fromSettings(store, port, &identity, &badSetting)) {
            std::fprintf(stderr, "tavrix-logger: setting %s in %s\n", qPrintable(badSetting),
                         qPrintable(settingsFile));
            return 2;
        }
    }
    BusIdentity::use(identity);
    // --range, else [Bus] Range, else 00-31.
    options.range64 = parser.isSet(rangeOption) ? range == QLatin1String("64") : identity.range == 64;

    // No two bus masters in one log root: their units' lines would mix.
    LogRootLock rootLock(DailyLog::logRoot());
    const QString holder = QStringLiteral("tavrix-logger on %1 (settings %2), process %3, uid %4")
                               .arg(port, settingsFile)
                               .arg(QCoreApplication::applicationPid())
                               .arg(::getuid());
    switch (rootLock.claim(holder)) {
    case LogRootLock::Claim::Taken:
        break;
    case LogRootLock::Claim::Held:
        std::fprintf(stderr, "tavrix-logger: %s\n",
                     qPrintable(rootLock.refusal(
                         QStringLiteral("[Bus] LogRoot= (or [Bus.%1] LogRoot= where the file serves "
                                        "several buses) in %2")
                             .arg(port, settingsFile))));
        return 2;
    case LogRootLock::Claim::Unavailable:
        // The log itself says what is wrong with the root, and its lines wait.
        std::fprintf(stderr, "tavrix-logger: the log root %s cannot be locked: %s\n",
                     qPrintable(rootLock.root()), qPrintable(rootLock.error()));
        break;
    }

    BusLogger logger(options);
    if (!HeadlessProgram::onStopSignal("tavrix-logger", &logger,
                                       [&logger](const QString& name) { logger.stop(name); }))
        return 1;

    if (!logger.start()) {
        std::fprintf(stderr, "tavrix-logger: the port cannot be opened\n");
        return 1;
    }
    return QCoreApplication::exec();
}
