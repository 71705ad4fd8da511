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
// and for a unit's shelf:
//   hh:mm:ss Address 12 (Boiler room) alarm shelved for 30 min by jdoe: pump chatters
//   hh:mm:ss Address 12 (Boiler room) alarm unshelved by jdoe
//   hh:mm:ss Address 12 (Boiler room) alarm unshelved, the shelf's time is up
// The journal puts the time in front of each event; the unit's name is the
// one it had then, in brackets, and left out for a unit without one.
class AlarmJournalFormat {
public:
    // The events, without the journal's time.
    static QString raised(const SiteUnits& units, const AlarmEntry& entry);
    static QString cleared(const SiteUnits& units, const AlarmEntry& entry);
    static QString acknowledged(const SiteUnits& units, const AlarmEntry& entry);

    static QString shelved(const SiteUnits& units, int unit, int minutes, const QString& by,
                           const QString& reason);
    static QString unshelved(const SiteUnits& units, int unit, const QString& by);
    static QString shelfEnded(const SiteUnits& units, int unit);
    // Not read back: "alarm not shelved: a reason is needed".
    static QString shelfRefused(const SiteUnits& units, int unit, const QString& why);

    // One line of the journal file read back; nothing for a line of another event.
    struct Event {
        enum class Kind { Raised, Cleared, Acknowledged };
        Kind kind = Kind::Raised;
        QTime at; // the journal's time of the line
        int unit = -1;
        QString name;      // the unit's name then, empty for none
        QByteArray text;   // raised: the alarm's text
        QString by;        // acknowledged: who
        QTime raisedAt;    // acknowledged: when the alarm it answers was raised
    };
    static std::optional<Event> read(const QString& journalLine);

    // A shelf line read back; nothing for a line of another event. Read a
    // line with read() first: an alarm's text may hold words like these.
    struct ShelfEvent {
        enum class Kind { Shelved, Unshelved };
        Kind kind = Kind::Shelved;
        QTime at;
        int unit = -1;
        int minutes = 0;   // shelved: for how long
        QString by;        // shelved, or unshelved by hand: who
        QString reason;    // shelved: why
    };
    static std::optional<ShelfEvent> readShelf(const QString& journalLine);
};
