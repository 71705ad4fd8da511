/*
 * Reads the [Alarms] keys into an AlarmSettings that starts from its defaults. A key that is
 * absent is silent. A value that cannot be used keeps the default and adds one sentence to
 * problems, when problems is given.
 */
#include "AlarmSettings.h"

#include "SiteUnits.h"

#include <QSettings>

namespace {

const QString clearedTimeoutKey = QStringLiteral("Alarms/ClearedTimeout");
const QString askOperatorKey = QStringLiteral("Alarms/AskOperator");

// What the file said, shown in a journal line: one line, cut short.
QString shown(const QVariant& value)
{
    // The value comes from the file, so it is cut to one bounded line before it is journaled.
    return SiteUnits::cleanName(value.toString());
}

} // namespace

AlarmSettings AlarmSettings::fromSettings(QSettings& settings, QStringList* problems)
{
    AlarmSettings read;
    // With a null problems pointer, faults are dropped silently.
    const auto tell = [problems](const QString& problem) {
        if (problems)
            *problems << problem;
    };
    if (settings.contains(clearedTimeoutKey)) {
        const QVariant value = settings.value(clearedTimeoutKey);
        bool ok = false;
        // Trimming accepts " 30 ", while "30min" fails toInt and is reported.
        const int minutes = value.toString().trimmed().toInt(&ok);
        // Accepts 0 to 10080 minutes; 20000 keeps the default of 0 and is reported.
        if (ok && minutes >= 0 && minutes <= maxClearedTimeoutMinutes)
            read.clearedTimeoutMinutes = minutes;
        else
            tell(QStringLiteral("Setting [Alarms] ClearedTimeout \"%1\" is not 0 to %2 minutes, "
                                "cleared alarms stay listed until acknowledged")
                     .arg(shown(value))
                     .arg(maxClearedTimeoutMinutes));
    }
    if (settings.contains(askOperatorKey)) {
        const QVariant value = settings.value(askOperatorKey);
        const QString word = value.toString().trimmed().toLower();
        // The words are compared in lower case; a false word keeps the default silently, and
        // anything else, such as "maybe", is reported.
        if (word == QLatin1String("true") || word == QLatin1String("1") || word == QLatin1String("yes"))
            read.askOperator = true;
        else if (!(word == QLatin1String("false") || word == QLatin1String("0") || word == QLatin1String("no")))
            tell(QStringLiteral("Setting [Alarms] AskOperator \"%1\" is not true or false, "
                                "the login is recorded")
                     .arg(shown(value)));
    }
    return read;
}
