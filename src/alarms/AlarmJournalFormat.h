#pragma once

#include "AlarmEntry.h"

#include <QByteArray>
#include <QString>
#include <QTime>

#include <optional>

class SiteUnits;

// The alarm book's lines in the day's journal, written and read back in one
// place, so that a change of wording cannot break the read-back unseen:
//   hh:mm:ss Address 12 (Boiler room) alarm raised: FIRE ZONE 3
//   hh:mm:ss Address 12 (Boiler room) alarm cleared after 2 min 5 s
//   hh:mm:ss Address 12 (Boiler room) alarm acknowledged by jdoe (raised 10:00:00)
//   hh:mm:ss Address 12 (Boiler room) alarm timed out unacknowledged 30 min after it cleared (raised 10:00:00)
// The journal puts the time in front of each event; the unit's name is the
// one it had then, in brackets, and left out for a unit without one.
class AlarmJournalFormat {
public:
    // The events, without the journal's time.
    static QString raised(const SiteUnits& units, const AlarmEntry& entry);
    static QString cleared(const SiteUnits& units, const AlarmEntry& entry);
    static QString acknowledged(const SiteUnits& units, const AlarmEntry& entry);
    // Left the active list unanswered, the cleared time-out after its clearing.
    static QString timedOut(const SiteUnits& units, const AlarmEntry& entry);

    // One line of the journal file read back; nothing for a line of another event.
    struct Event {
        enum class Kind { Raised, Cleared, Acknowledged, TimedOut };
        Kind kind = Kind::Raised;
        QTime at; // the journal's time of the line
        int unit = -1;
        QString name;      // the unit's name then, empty for none
        QByteArray text;   // raised: the alarm's text
        QString by;        // acknowledged: who
        QTime raisedAt;    // acknowledged, timed out: when the alarm was raised
    };
    static std::optional<Event> read(const QString& journalLine);
};
