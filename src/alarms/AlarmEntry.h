#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One alarm occurrence of one unit: from its alarm report to its alarm-cleared
// report, and the operator's acknowledgement, which may come before or after
// the clearing. The condition (active or cleared) and the response (not
// acknowledged or acknowledged) are kept apart, as trusted alarm systems do:
// an entry leaves the active list only when it is both cleared and acknowledged.
struct AlarmEntry {
    enum class State { ActiveUnacknowledged, ActiveAcknowledged, ClearedUnacknowledged, Closed };

    quint64 id = 0; // unique while the console runs; commands name entries by it
    int unit = -1;
    QString name; // the unit's name when it was raised, empty for none
    QDateTime raised;
    QByteArray text;   // the unit's line that came with the report, bus bytes
    QDateTime cleared; // invalid while the alarm stands
    QDateTime acknowledged;
    QString by; // login of whoever acknowledged it
    // Read back from the journal of earlier today: history only, nobody
    // acknowledges it any more.
    bool restored = false;
    int priority = 2; // the unit's: 1 high, 2 medium, 3 low (SiteUnits::Priority)
    // The unit's alarms are shelved: listed, but no beep and no notification
    // until the shelf ends (by hand, or at `shelvedUntil`).
    bool shelved = false;
    QDateTime shelvedUntil;
    QString shelfReason;
    QString shelvedBy;

    bool isActive() const { return !cleared.isValid(); }
    bool isAcknowledged() const { return acknowledged.isValid(); }
    bool inActiveList() const
    {
        return !restored && !(cleared.isValid() && acknowledged.isValid());
    }
    State state() const;
    // "active, not acknowledged", ..., "cleared, acknowledged"; "open at restart"
    // for an entry of earlier today that the journal never saw cleared.
    QString stateText() const;
    // "until 10:30 by jdoe: pump chatters"; empty while not shelved.
    QString shelfText() const;
};

// The alarm book at one moment, for the windows and the publisher: the active
// list (newest first) and the rest of the day.
struct AlarmSnapshot {
    QList<AlarmEntry> active;
    QList<AlarmEntry> history;
    // Alarms raised in the last floodMinutes, the shelved units' left out:
    // what one operator had to take in.
    int recentlyRaised = 0;
    static constexpr int floodMinutes = 10;
    static constexpr int floodAbove = 10; // more than this in floodMinutes is a flood

    int unacknowledged() const;
    // What "Acknowledge" may do for the entries `ids`: at least one of them is
    // in the active list and not acknowledged yet. "Acknowledge All": any is.
    bool canAcknowledge(const QList<quint64>& ids) const;
    bool canAcknowledgeAll() const { return unacknowledged() > 0; }
    // "2 alarms, 1 not acknowledged", "1 alarm, acknowledged"; empty for none.
    QString countText() const;
    // "Alarm flood: 14 alarms in the last 10 minutes"; empty below a flood.
    QString floodText() const;
};

Q_DECLARE_METATYPE(AlarmEntry)
Q_DECLARE_METATYPE(AlarmSnapshot)
