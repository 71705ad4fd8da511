/*
 * Checks a settings file's sections and keys against one fixed table of those the project reads.
 * unknownIn walks every key of a QSettings and tells each unknown section once and each unknown
 * key of a known section, each with the nearest known name by a case-blind edit distance. The list
 * is capped at twenty lines plus a count. Names taken from the file pass through shown before they
 * reach the text.
 */
#include "SettingsKeys.h"

#include <QSettings>

#include <algorithm>
#include <vector>

namespace {

// Every setting a program of this project reads, one line each.
constexpr SettingsKeys::Known knownKeys[] = {
    {"Ports", "COM1"},
    {"Ports", "COM2"},
    {"Ports", "COM3"},
    {"Ports", "COM4"},
    {"Settings", "MainLeft"},
    {"Settings", "MainTop"},
    {"Settings", "MainWidth"},
    {"Settings", "MainHeight"},
    {"Monitor", "LostAfterMisses"},
    {"Units", "*"},
    {"Alarms", "ClearedTimeout"},
    {"Alarms", "AskOperator"},
    {"Mqtt", "Host"},
    {"Mqtt", "Port"},
    {"Mqtt", "ClientId"},
    {"Mqtt", "Prefix"},
    {"Mqtt", "Username"},
    {"Mqtt", "Password"}, // refused with a message of its own
    {"Mqtt", "PasswordFile"},
    {"Mqtt", "CaFile"},
    {"Mqtt", "QueueLimit"},
    {"Mqtt", "AcceptCommands"},
    {"Mqtt", "CommandKeyFile"},
    {"Board", "Listen"},
    {"Board", "TokenFile"},
    {"Board", "CertificateFile"},
    {"Board", "KeyFile"},
    {"Board", "Root"},
    {"Board", "ClientId"},
    {"Board", "Prefixes"},
    {"History", "Database"},
    {"History", "PasswordFile"},
    {"History", "KeepDays"},
    {"History", "MaxSize"},
    {"History", "Root"},
    {"History", "ClientId"},
    {"History", "BoardUrl"}, // the console's "Search History..."
    {"Board", "CommandKeyFile"},
    {"Bus", "Name"},
    {"Bus", "Range"},
    {"Bus", "LogRoot"},
    {"Bus", "RealTime"},
    // A file that serves several buses: each bus's own sections.
    {"Bus.COM1", "Name"}, {"Bus.COM1", "Range"}, {"Bus.COM1", "LogRoot"},
    {"Bus.COM2", "Name"}, {"Bus.COM2", "Range"}, {"Bus.COM2", "LogRoot"},
    {"Bus.COM3", "Name"}, {"Bus.COM3", "Range"}, {"Bus.COM3", "LogRoot"},
    {"Bus.COM4", "Name"}, {"Bus.COM4", "Range"}, {"Bus.COM4", "LogRoot"},
    {"Units.COM1", "*"},
    {"Units.COM2", "*"},
    {"Units.COM3", "*"},
    {"Units.COM4", "*"},
    {"Mqtt.COM1", "Prefix"}, {"Mqtt.COM1", "ClientId"},
    {"Mqtt.COM2", "Prefix"}, {"Mqtt.COM2", "ClientId"},
    {"Mqtt.COM3", "Prefix"}, {"Mqtt.COM3", "ClientId"},
    {"Mqtt.COM4", "Prefix"}, {"Mqtt.COM4", "ClientId"},
};

// Each section once, in the order it first appears in the table.
QStringList knownSections()
{
    QStringList sections;
    for (const SettingsKeys::Known& known : knownKeys)
        if (!sections.contains(QLatin1String(known.section)))
            sections << QLatin1String(known.section);
    return sections;
}

// Every key the table lists for `section`, compared case-sensitively; an unknown section gives an
// empty list.
QStringList knownKeysOf(const QString& section)
{
    QStringList keys;
    for (const SettingsKeys::Known& known : knownKeys)
        if (section == QLatin1String(known.section))
            keys << QLatin1String(known.key);
    return keys;
}

int editDistance(const QString& a, const QString& b)
{
    const QString x = a.toLower(), y = b.toLower();
    // Edit distance kept in one row. row[j] holds the distance from the first i letters of x to
    // the first j of y, and diagonal keeps the previous row's row[j-1] before it is overwritten.
    // For example, "Port" against "Ports" ends at 1: four matches and one inserted s.
    std::vector<int> row(size_t(y.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[size_t(j)];
            // Three ways to reach this cell: delete a letter of x, insert one into it, or
            // substitute one, which is free when the letters match.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1,
                                       diagonal + (x.at(i - 1) == y.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Names from the file are shown as text: no control characters, bounded.
QString shown(const QString& name)
{
    // Cut to 60 characters first; then every control character becomes ?, so a name from the file
    // cannot break the line it is shown in.
    QString clean = name.left(60);
    for (QChar& c : clean)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return clean;
}

} // namespace

bool SettingsKeys::isKnown(const QString& section, const QString& key)
{
    for (const Known& known : knownKeys) {
        // A "*" entry accepts any key of its section. Section names must match exactly, case
        // included.
        if (section == QLatin1String(known.section)
            && (key == QLatin1String(known.key) || qstrcmp(known.key, "*") == 0))
            return true;
    }
    return false;
}

QString SettingsKeys::nearest(const QString& name, const QStringList& candidates)
{
    QString best;
    int bestDistance = -1;
    for (const QString& candidate : candidates) {
        const int distance = editDistance(name, candidate);
        // The comparison is strictly less, so on a tie the earlier candidate stays. With no
        // candidates the result is empty.
        if (bestDistance < 0 || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

QStringList SettingsKeys::unknownIn(const QSettings& settings)
{
    const QStringList sections = knownSections();
    QStringList told;
    QStringList unknownSections;
    for (const QString& path : settings.allKeys()) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        // A key with no slash sits at the file's top level, outside every section.
        if (slash < 0) {
            told << QStringLiteral("Setting %1 outside a [section] is not known, ignored").arg(shown(path));
            continue;
        }
        const QString section = path.left(slash);
        const QString key = path.mid(slash + 1);
        if (!sections.contains(section)) {
            // An unknown section is named once, however many keys it holds; its keys are not
            // checked further.
            if (!unknownSections.contains(section)) {
                unknownSections << section;
                told << QStringLiteral("Setting section [%1] is not known, ignored; the nearest "
                                       "known one is [%2]")
                            .arg(shown(section), nearest(section, sections));
            }
            continue;
        }
        if (!isKnown(section, key))
            told << QStringLiteral("Setting [%1] %2 is not known, ignored; the nearest known one is %3")
                        .arg(section, shown(key), nearest(key, knownKeysOf(section)));
    }
    // A file of another program's thousands of keys is not thousands of lines.
    constexpr int toldOneByOne = 20;
    // For example, 25 lines keep the first 20 and add one line saying 5 more.
    if (told.size() > toldOneByOne) {
        const qsizetype more = told.size() - toldOneByOne;
        told.resize(toldOneByOne);
        told << QStringLiteral("Setting: %1 more unknown sections and keys, ignored").arg(more);
    }
    return told;
}
