#pragma once

#include "AlarmEntry.h"
#include "AlarmShelf.h"
#include "SiteUnits.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

class Clock;
class Journal;

// Every alarm occurrence of the day, on the bus thread: raised by a unit's
// alarm report, with the text of the line that held the report (which may end
// in a later reply), cleared by its alarm-cleared report, acknowledged by an
// operator. The journal gets a line for each. A unit whose alarm stands is one
// occurrence: its escape is seen at every reply until its line ends, and a
// further report of it adds its text to the occurrence.
//
// What changed goes out once the event that changed it has been handled, as
// a whole copy: a report and its line arrive in the same reply.
class AlarmBook : public QObject {
    Q_OBJECT
public:
    // The alarm text kept with an entry (the whole line is in the unit's log).
    static constexpr int maxTextBytes = AlarmEntry::maxTextBytes;
    // The day's entries kept; the oldest closed ones go first (the journal keeps them all).
    static constexpr int maxEntries = 5000;
    // How long raised() waits for the alarm's text when it did not come with
    // the report (a unit sends a long line over several replies).
    static constexpr int textWaitMs = 3000;
    // How often checkTimes() runs while something waits for a time.
    static constexpr int checkIntervalMs = 250;

    AlarmBook(const Clock& clock, Journal& journal, QObject* parent = nullptr);

    // A cleared alarm nobody acknowledged leaves the active list `minutes`
    // after its clearing, journaled as timed out; 0 keeps it listed (the default).
    void setClearedTimeout(int minutes) { m_clearedTimeoutMinutes = qMax(0, minutes); }
    int clearedTimeout() const { return m_clearedTimeoutMinutes; }

    // Names for the journal lines and the entries.
    void setUnits(const SiteUnits& units) { m_units = units; }
    const SiteUnits& units() const { return m_units; }

    // The reply parser's reports: the alarm escape seen (again at each reply
    // until its line ends), the line that held it once it ended, and every
    // line the daily log took (a report on a line of its own is followed by
    // its text).
    void alarmReported(int unit);
    void reportLineLogged(int unit, const QByteArray& line);
    void alarmClearedReported(int unit);
    void lineLogged(int unit, const QByteArray& line);

    // The operator's response; `by` is the login recorded with it. Entries
    // that are not in the active list, or acknowledged already, are passed over.
    void acknowledge(const QList<quint64>& ids, const QString& by);
    void acknowledgeAll(const QString& by);

    // An operator shelves the unit's alarms for `minutes` (1 to
    // AlarmShelf::maxMinutes) with a reason: they are listed as shelved, with
    // no beep and no notification, until unshelve() or the time is up. A
    // shelf without a reason or beyond the bounds is refused (journaled): false.
    bool shelve(int unit, int minutes, const QString& reason, const QString& by);
    void unshelve(int unit, const QString& by);
    bool isShelved(int unit) const { return m_shelf.isShelved(unit); }
    // Whether a unit's alarm report may start the beep: not while shelved.
    bool alarmSounds(int unit) const { return !m_shelf.isShelved(unit); }

    // The alarm lines of the journal of `day` (today when not given; a
    // restart): their entries become history, and the alarms still standing
    // at its end are active again, carried over, until their unit clears them
    // or an operator acknowledges them. Lines of other events are passed over;
    // alarm lines whose fields do not hold are counted, and told once in the
    // journal. Yesterday's journal first, then today's: an alarm stands
    // across midnight.
    void restoreFromJournal(const QByteArray& journalText, const QDate& day = QDate());
    // The occurrences whose unit has not cleared them yet.
    QList<AlarmEntry> standingEntries() const;

    AlarmSnapshot snapshot() const;
    // Something waits for a time: checkTimes() runs every checkIntervalMs.
    bool waitsForTime() const;
    // Sends the copy now (a new window), after letting go of closed entries
    // of earlier days.
    void refresh();

    // The journal's lines for an entry (AlarmJournalFormat, which reads them back).
    QString raisedText(const AlarmEntry& entry) const;
    QString clearedText(const AlarmEntry& entry) const;
    QString acknowledgedText(const AlarmEntry& entry) const;
    QString textText(const AlarmEntry& entry) const;
    QString timedOutText(const AlarmEntry& entry) const;

public slots:
    // Every timed step of the book, against the clock's now(): what waited
    // long enough happens. A timer calls it while waitsForTime(); tests call
    // it after setting their clock forward.
    void checkTimes();

signals:
    void changed(const AlarmSnapshot& snapshot);
    // A new occurrence, once its text has come (with the report, or in the
    // unit's next replies), or textWaitMs after it without, or when it is
    // cleared or acknowledged first.
    void raised(const AlarmEntry& entry);
    // An acknowledgement left no standing alarm unacknowledged: the beep may stop.
    void beepSilenced();
    // A shelf ended over an alarm nobody has acknowledged: the beep sounds again.
    void beepResumed();

private:
    // What the book waits for to give a unit's new alarm its text.
    enum class TextDue : quint8 {
        None,
        ReportLine, // the line that holds the report, not ended yet
        NextLine,   // that line held nothing else: the unit's next line
    };

    AlarmEntry* find(quint64 id);
    // The unit's occurrence not cleared yet; a carried-over one that an
    // operator has acknowledged is kept only for its clear.
    AlarmEntry* standing(int unit);
    void raise(int unit);
    void takeText(AlarmEntry& entry, const QByteArray& text);
    void reportedAgain(AlarmEntry& entry, const QByteArray& text);
    // After a restore: the latest entry of each unit the journal never saw
    // cleared stands again.
    void carryOver();
    void journalRaise(AlarmEntry& entry);
    bool acknowledgeEntry(AlarmEntry& entry, const QString& by);
    void afterAcknowledging(bool any);
    void schedulePublish();
    void publish();
    void letGoOfOldEntries();
    // Sends raised() for the new entries whose text came, or whose wait for
    // it is over at `now`.
    void announceRaised(const QDateTime& now);
    // Starts or stops the timer of checkTimes() as waitsForTime() says.
    void followTimes();
    // The cleared alarms nobody acknowledged within the cleared time-out leave at `now`.
    void timeOutCleared(const QDateTime& now);
    bool clearedWaiting() const;
    // The entry as the windows see it: its unit's shelf, its priority.
    AlarmEntry shown(const AlarmEntry& entry) const;
    // An active alarm of an unshelved unit waits for an operator.
    bool anyUnanswered() const;
    int recentlyRaised(const QDateTime& now) const;
    void afterShelfEnded(int unit);
    // The shelf's and the flood count's part of checkTimes().
    void checkShelvesAndFlood(const QDateTime& now);
    void restoreShelves(const QByteArray& journalText, const QDate& day);

    const Clock& m_clock;
    Journal& m_journal;
    SiteUnits m_units;
    QList<AlarmEntry> m_entries; // in the order raised
    quint64 m_nextId = 1;
    std::array<quint64, 64> m_standing{}; // the unit's occurrence not cleared yet, 0 for none
    std::array<TextDue, 64> m_textDue{};
    QList<quint64> m_unjournaled;         // raised, its journal line written once the event is handled
    QList<quint64> m_newlyRaised;         // raised() still to be sent
    bool m_publishPending = false;
    int m_clearedTimeoutMinutes = 0;
    QTimer m_timeCheck; // calls checkTimes() while waitsForTime()
    AlarmShelf m_shelf;
    int m_sentRecently = 0; // recentlyRaised of the copy sent last
};
