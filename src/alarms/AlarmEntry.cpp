#include "AlarmEntry.h"

#include <QStringList>

AlarmEntry::State AlarmEntry::state() const
{
    if (isActive())
        return isAcknowledged() ? State::ActiveAcknowledged : State::ActiveUnacknowledged;
    return isAcknowledged() ? State::Closed : State::ClearedUnacknowledged;
}

QString AlarmEntry::stateText() const
{
    if (restored && !carriedOver && isActive())
        return QStringLiteral("open at restart");
    if (timedOut.isValid())
        return QStringLiteral("cleared, timed out unacknowledged");
    QString shown;
    switch (state()) {
    case State::ActiveUnacknowledged:
        shown = QStringLiteral("active, not acknowledged");
        break;
    case State::ActiveAcknowledged:
        shown = QStringLiteral("active, acknowledged");
        break;
    case State::ClearedUnacknowledged:
        shown = QStringLiteral("cleared, not acknowledged");
        break;
    case State::Closed:
        shown = QStringLiteral("cleared, acknowledged");
        break;
    }
    if (carriedOver)
        shown += QStringLiteral(", carried over from before the restart");
    return shown;
}

QString AlarmEntry::textWithReports() const
{
    QString shown = QString::fromLatin1(text);
    if (reports <= 1)
        return shown;
    QStringList further;
    for (const QByteArray& t : furtherTexts)
        further << QString::fromLatin1(t);
    QString more = QStringLiteral("%1 reports").arg(reports);
    if (!further.isEmpty())
        more += QStringLiteral(": ") + further.join(QStringLiteral("; "));
    return shown.isEmpty() ? QLatin1Char('(') + more + QLatin1Char(')')
                           : shown + QStringLiteral(" (") + more + QLatin1Char(')');
}

int AlarmSnapshot::unacknowledged() const
{
    int count = 0;
    for (const AlarmEntry& entry : active)
        count += entry.isAcknowledged() ? 0 : 1;
    return count;
}

bool AlarmSnapshot::canAcknowledge(const QList<quint64>& ids) const
{
    for (const AlarmEntry& entry : active)
        if (!entry.isAcknowledged() && ids.contains(entry.id))
            return true;
    return false;
}

QString AlarmSnapshot::countText() const
{
    if (active.isEmpty())
        return QString();
    const QString alarms = active.size() == 1 ? QStringLiteral("1 alarm")
                                              : QStringLiteral("%1 alarms").arg(active.size());
    const int open = unacknowledged();
    if (open == 0)
        return alarms + (active.size() == 1 ? QStringLiteral(", acknowledged")
                                            : QStringLiteral(", all acknowledged"));
    return alarms + QStringLiteral(", %1 not acknowledged").arg(open);
}

QString AlarmEntry::shelfText() const
{
    if (!shelved)
        return QString();
    QString shown = QStringLiteral("until ") + shelvedUntil.time().toString(QStringLiteral("HH:mm"));
    if (!shelvedBy.isEmpty())
        shown += QStringLiteral(" by ") + shelvedBy;
    if (!shelfReason.isEmpty())
        shown += QStringLiteral(": ") + shelfReason;
    return shown;
}

QString AlarmSnapshot::floodText() const
{
    if (recentlyRaised <= floodAbove)
        return QString();
    return QStringLiteral("Alarm flood: %1 alarms in the last %2 minutes")
        .arg(recentlyRaised)
        .arg(floodMinutes);
}
