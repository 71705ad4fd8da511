/*
 * Shared start-up and shutdown for the programs without windows. start() runs its steps in a fixed
 * order: parse, --help, --version, --config, settings-file check, then warnings for unknown keys.
 * It returns an exit code to stop, or nullopt to go on. onStopSignal() turns SIGTERM and SIGINT
 * into a call on the Qt event loop through a socket pair. The signal handler writes the signal
 * number to one end, and a QSocketNotifier on the other end reads it and calls `stop`.
 */
#include "link/HeadlessProgram.h"

#include "link/SettingsFileCheck.h"
#include "link/SettingsKeys.h"
#include "link/SettingsStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends stay -1 until onStopSignal() creates the pair; index 1 is written by the handler,
// index 0 is read by the notifier.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    // Only the write is safe here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

std::optional<int> HeadlessProgram::start(const char* program, const QString& versionLine,
                                          QCommandLineParser& parser, const QCommandLineOption& help,
                                          const QCommandLineOption& version, const QCommandLineOption& config)
{
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, qPrintable(parser.errorText()));
        // Exit code 2 for usage and settings problems, 0 after answering --help or --version.
        return 2;
    }
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s\n", qPrintable(versionLine));
        return 0;
    }
    // --config is applied before the check, so settingsFileIsUsable() examines the named file
    // rather than the default one.
    if (parser.isSet(config) && !useConfigFile(program, parser.value(config)))
        return 2;
    if (!settingsFileIsUsable(program))
        return 2;
    // A section or key no program reads is a typo: said once, the rest used.
    for (const QString& unknown : SettingsKeys::unknownIn(SettingsStore()))
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(unknown));
    return std::nullopt;
}

bool HeadlessProgram::useConfigFile(const char* program, const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        std::fprintf(stderr, "%s: cannot read the settings file %s\n", program, qPrintable(file.filePath()));
        return false;
    }
    // The absolute path is stored, so a later change of working directory does not change which
    // file is read.
    SettingsStore::useFile(file.absoluteFilePath());
    return true;
}

bool HeadlessProgram::settingsFileIsUsable(const char* program)
{
    const QString path = SettingsStore::path();
    const QString problem = SettingsFileCheck::problem(path);
    if (problem.isEmpty())
        return true;
    std::fprintf(stderr, "%s: the settings file %s is not a settings file: %s\n", program,
                 qPrintable(path), qPrintable(problem));
    return false;
}

bool HeadlessProgram::onStopSignal(const char* program, QObject* context,
                                   std::function<void(const QString&)> stop)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::fprintf(stderr, "%s: socketpair: %s\n", program, std::strerror(errno));
        return false;
    }
    // Parented to `context`, so the notifier works on context's thread and is deleted with it.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stop = std::move(stop)] {
        char number = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &number, 1);
        // Any byte other than SIGINT's is reported as SIGTERM, the only other signal installed
        // here.
        stop(number == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupted resume, instead of failing with
    // EINTR elsewhere in the program.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return true;
}
