/*
 * Reads the console's command line in two passes around the making of the QApplication.
 * answerEarly sees the raw argv and acts only on --help or --version, printing to standard output
 * and giving exit code 0. check runs on the application's argument list and refuses a bad option
 * or any positional argument with code 2, written to standard error. Both passes use the one
 * parser, which keeps the --config value that configFile reads afterwards. The program's name and
 * edition text come from the edition given at construction.
 */
#include "ConsoleCommandLine.h"

#include "TavrixVersion.h"

#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text)
{
    // Written in the locale's encoding and flushed at once, since the caller returns an exit code
    // right after printing.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString editionName(EditionProfile edition)
{
    return edition == EditionProfile::Full ? QStringLiteral("full edition")
                                           : QStringLiteral("reduced edition");
}

} // namespace

ConsoleCommandLine::ConsoleCommandLine(EditionProfile edition)
    : m_edition(edition), m_helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                       QStringLiteral("Shows this help and exits.")),
      m_versionOption({QStringLiteral("v"), QStringLiteral("version")},
                      QStringLiteral("Shows the program's version and edition and exits.")),
      m_configOption(QStringLiteral("config"),
                     QStringLiteral("The settings file (default: the user's); a second bus on "
                                    "this machine runs with a file of its own."),
                     QStringLiteral("FILE"))
{
    m_parser.setApplicationDescription(
        QStringLiteral("The supervision console of a serial multi-drop bus of up to 64 field\n"
                       "units (%1). It polls the units, shows a status lamp and a live\n"
                       "window per unit and keeps each unit's text in a daily log file.")
            .arg(editionName(m_edition)));
    m_parser.addOption(m_helpOption);
    m_parser.addOption(m_versionOption);
    m_parser.addOption(m_configOption);
}

QString ConsoleCommandLine::configFile() const
{
    // Empty when --config was not given; it reflects the most recent parse.
    return m_parser.value(m_configOption);
}

QString ConsoleCommandLine::programName() const
{
    return m_edition == EditionProfile::Full ? QStringLiteral("tavrix-full")
                                             : QStringLiteral("tavrix");
}

QString ConsoleCommandLine::versionText() const
{
    return QStringLiteral("%1 %2 (%3)\n")
        .arg(programName(), QStringLiteral(TAVRIX_VERSION), editionName(m_edition));
}

QString ConsoleCommandLine::helpText() const
{
    QString text = m_parser.helpText();
    // The parser names the program after argv[0]; the help names it as installed.
    const int end = int(text.indexOf(QLatin1Char('\n')));
    text.replace(0, end, QStringLiteral("Usage: %1 [options]").arg(programName()));
    text += QStringLiteral(
        "\nThe console starts on its connection settings window. The serial device of each\n"
        "port COM1..COM4 is chosen in Control > Ports... and kept in the settings file\n"
        "$XDG_CONFIG_HOME/Tavrix/Tavrix.conf (default ~/.config), section [Ports].\n"
        "Log files go to $XDG_DATA_HOME/Tavrix/Logfiles (default ~/.local/share), or to\n"
        "[Bus] LogRoot of the settings file; two bus masters never share one.\n"
        "Qt's own options (-platform, -style, ...) are accepted as well.\n");
    return text;
}

std::optional<int> ConsoleCommandLine::answerEarly(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Qt's options are unknown here; only a request for help or the version counts.
    m_parser.parse(arguments);
    // Help is answered first when both options are given.
    if (m_parser.isSet(m_helpOption)) {
        print(stdout, helpText());
        return 0;
    }
    if (m_parser.isSet(m_versionOption)) {
        print(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

std::optional<int> ConsoleCommandLine::check(const QStringList& arguments)
{
    QString complaint;
    // For example, "tavrix extra" parses but leaves "extra" as a positional argument, so the
    // complaint is "Unexpected argument 'extra'."; only the first such argument is named.
    if (!m_parser.parse(arguments))
        complaint = m_parser.errorText();
    else if (!m_parser.positionalArguments().isEmpty())
        complaint = QStringLiteral("Unexpected argument '%1'.")
                        .arg(m_parser.positionalArguments().constFirst());
    if (complaint.isEmpty())
        return std::nullopt;
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(programName(), complaint));
    return 2;
}
