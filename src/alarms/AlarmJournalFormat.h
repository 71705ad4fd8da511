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
//   hh:mm:ss Address 12 (Boiler room) alarm text (raised 10:00:00): FIRE ZONE 3
//   hh:mm:ss Address 12 (Boiler room) alarm reported again (raised 10:00:00): SMOKE
//   hh:mm:ss Address 12 (Boiler room) alarm timed out unacknowledged 30 min after it cleared (raised 10:00:00)
// and for a unit's shelf:
//   hh:mm:ss Address 12 (Boiler room) alarm shelved for 30 min by jdoe: pump chatters
//   hh:mm:ss Address 12 (Boiler room) alarm unshelved by jdoe
//   hh:mm:ss Address 12 (Boiler room) alarm unshelved, the shelf's time is up
// The journal puts the time in front of each event; the unit's name is the
// one it had then, in brackets, and left out for a unit without one. The text
// line follows a raise line written before the unit's line had ended; the
// unit's further reports of an alarm that stands keep their texts.
class AlarmJournalFormat {
public:
    // The events, without the journal's time.
    static QString raised(const SiteUnits& units, const AlarmEntry& entry);
    static QString cleared(const SiteUnits& units, const AlarmEntry& entry);
    static QString acknowledged(const SiteUnits& units, const AlarmEntry& entry);
    static QString text(const SiteUnits& units, const AlarmEntry& entry);
    static QString reportedAgain(const SiteUnits& units, const AlarmEntry& entry,
                                 const QByteArray& reportText);
    // Left the active list unanswered, the cleared time-out after its clearing.
    static QString timedOut(const SiteUnits& units, const AlarmEntry& entry);

    static QString shelved(const SiteUnits& units, int unit, int minutes, const QString& by,
                           const QString& reason);
    static QString unshelved(const SiteUnits& units, int unit, const QString& by);
    static QString shelfEnded(const SiteUnits& units, int unit);
    // Not read back: "alarm not shelved: a reason is needed".
    static QString shelfRefused(const SiteUnits& units, int unit, const QString& why);

    // What is taken back from a line at most: longer texts and names are cut.
    static constexpr int maxTextBytes = AlarmEntry::maxTextBytes;
    static constexpr int maxByLength = 60;

    // One line of the journal file read back; nothing for a line of another
    // event, or for one of these whose fields do not hold (a time 25:61:00,
    // a unit 99): then `bad` is set, if given. A text or name longer than the
    // book keeps is cut, and the event says so.
    struct Event {
        enum class Kind { Raised, Cleared, Acknowledged, Text, ReportedAgain, TimedOut };
        Kind kind = Kind::Raised;
        QTime at; // the journal's time of the line
        int unit = -1;
        QString name;      // the unit's name then, empty for none
        QByteArray text;   // raised, text, reported again: the alarm's text
        QString by;        // acknowledged: who
        QTime raisedAt;    // acknowledged, text, reported again, timed out: when the alarm was raised
        bool cut = false;  // a text, name or login was longer than kept
    };
    static std::optional<Event> read(const QString& journalLine, bool* bad = nullptr);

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
