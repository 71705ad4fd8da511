#pragma once

#include "link/EditionProfile.h"

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

// The console's command line: --help, --version and --config (the settings
// file, as the logger and the board take it), nothing else of its own.
// Qt's own options (-platform, -style...) are left to the application.
class ConsoleCommandLine {
public:
    explicit ConsoleCommandLine(EditionProfile edition);

    // Before the application exists: prints the help or the version and
    // returns the exit code when one was asked for.
    std::optional<int> answerEarly(int argc, char** argv);
    // After the application has taken its own options: an exit code (with
    // the complaint on stderr) for anything left that the console does not know.
    std::optional<int> check(const QStringList& arguments);

    // The settings file named by --config; empty for the user's own.
    QString configFile() const;

    QString programName() const;
    QString versionText() const;
    QString helpText() const;

private:
    EditionProfile m_edition;
    QCommandLineParser m_parser;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
    QCommandLineOption m_configOption;
};
