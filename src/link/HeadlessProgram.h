#pragma once

#include <QString>

#include <functional>
#include <optional>

class QCommandLineOption;
class QCommandLineParser;
class QObject;

// What the programs without windows (the logger, the board) share: the
// settings file named by --config, and a clean end on SIGTERM or SIGINT.
namespace HeadlessProgram {

// Points the settings store at `path`. False, after saying why on standard
// error as `program`, when it is not a readable file.
bool useConfigFile(const char* program, const QString& path);

// The settings file the store reads (the default one or --config's) is one:
// false, after saying why on standard error, when it is not (binary bytes,
// no section, a FIFO, a device, a folder). A file that is none would leave
// every setting at its default, the port included: a service must not guess.
bool settingsFileIsUsable(const char* program);

// The start the programs share: the command line parsed, --help and
// --version answered (`versionLine`), --config taken, the settings file
// checked and its unknown keys said on standard error. An exit code when the
// program ends here, none to go on.
std::optional<int> start(const char* program, const QString& versionLine, QCommandLineParser& parser,
                         const QCommandLineOption& help, const QCommandLineOption& version,
                         const QCommandLineOption& config);

// Calls `stop` on the event loop of `context` with "SIGTERM" or "SIGINT"
// when that signal comes. False (said on standard error) when it cannot be
// set up. Once per program.
bool onStopSignal(const char* program, QObject* context, std::function<void(const QString&)> stop);

} // namespace HeadlessProgram
