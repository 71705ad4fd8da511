/*
 * Derives an alarm's state from its two independent timestamps, cleared and acknowledged, and
 * builds the display texts of an entry and of a snapshot: state, shelf, count and flood.
 */
#include "AlarmEntry.h"

AlarmEntry::State AlarmEntry::state() const
{
    // Closed is the only state with both times valid, and it is also the only one that
    // inActiveList excludes for a live entry.
    if (isActive())
        return isAcknowledged() ? State::ActiveAcknowledged : State::ActiveUnacknowledged;
    return isAcknowledged() ? State::Closed : State::ClearedUnacknowledged;
}

QString AlarmEntry::stateText() const
{
    // This is tested before state(), so a restored uncleared entry reads "open at restart" whether
    // it was acknowledged or not.
    if (restored && isActive())
        return QStringLiteral("open at restart");
    switch (state()) {
    case State::ActiveUnacknowledged:
        return QStringLiteral("active, not acknowledged");
    case State::ActiveAcknowledged:
        return QStringLiteral("active, acknowledged");
    case State::ClearedUnacknowledged:
        return QStringLiteral("cleared, not acknowledged");
    case State::Closed:
        return QStringLiteral("cleared, acknowledged");
    }
    // Reached only for a value outside the four enum cases.
    return QString();
}

// Only the active list is counted; history never adds to it.
int AlarmSnapshot::unacknowledged() const
{
    int count = 0;
    for (const AlarmEntry& entry : active)
        count += entry.isAcknowledged() ? 0 : 1;
    return count;
}

bool AlarmSnapshot::canAcknowledge(const QList<quint64>& ids) const
{
    // One unacknowledged active entry among the ids is enough to return true; unknown ids are
    // ignored.
    for (const AlarmEntry& entry : active)
        if (!entry.isAcknowledged() && ids.contains(entry.id))
            return true;
    return false;
}

QString AlarmSnapshot::countText() const
{
    if (active.isEmpty())
        return QString();
    // For example, three entries with one unacknowledged give "3 alarms, 1 not acknowledged", and
    // a single acknowledged entry gives "1 alarm, acknowledged".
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
    // Only HH:mm is shown, so the date of shelvedUntil does not appear. The operator and reason
    // parts are dropped when they are empty.
    QString shown = QStringLiteral("until ") + shelvedUntil.time().toString(QStringLiteral("HH:mm"));
    if (!shelvedBy.isEmpty())
        shown += QStringLiteral(" by ") + shelvedBy;
    if (!shelfReason.isEmpty())
        shown += QStringLiteral(": ") + shelfReason;
    return shown;
}

QString AlarmSnapshot::floodText() const
{
    // A flood means strictly more than floodAbove: 10 gives an empty text and 11 gives the
    // message.
    if (recentlyRaised <= floodAbove)
        return QString();
    return QStringLiteral("Alarm flood: %1 alarms in the last %2 minutes")
        .arg(recentlyRaised)
        .arg(floodMinutes);
}
