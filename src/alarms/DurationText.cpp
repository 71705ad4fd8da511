/*
 * Clamps negatives to 0 and splits the seconds; for 3725 s, hours 1, minutes 2 and rest 5 give "1
 * h 02 min 05 s", and for 65 s "1 min 05 s".
 */
#include "DurationText.h"

QString durationText(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    const auto twoDigits = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    if (hours > 0)
        return QStringLiteral("%1 h %2 min %3 s")
            .arg(hours)
            .arg(twoDigits(minutes), twoDigits(rest));
    if (minutes > 0)
        return QStringLiteral("%1 min %2 s").arg(minutes).arg(twoDigits(rest));
    return QStringLiteral("%1 s").arg(rest);
}
