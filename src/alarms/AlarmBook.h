#pragma once

#include "AlarmEntry.h"
#include "SiteUnits.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <bitset>

class Clock;
class Journal;

// Every alarm occurrence of the day, on the bus thread: raised by a unit's
// alarm report (with the line the unit sent with it or right after it),
// cleared by its alarm-cleared report, acknowledged by an operator. The
// journal gets a line for each of the three. A unit whose alarm stands and
// reports it again (its escape is seen at every reply until its line ends)
// stays one occurrence.
//
// What changed goes out once the event that changed it has been handled, as
// a whole copy: a report and its line arrive in the same reply.
class AlarmBook : public QObject {
    Q_OBJECT
public:
    // The alarm text kept with an entry (the whole line is in the unit's log).
    static constexpr int maxTextBytes = 256;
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

    // The reply parser's reports, and every line the daily log took.
    void alarmReported(int unit);
    void alarmClearedReported(int unit);
    void lineLogged(int unit, const QByteArray& line);

    // The operator's response; `by` is the login recorded with it. Entries
    // that are not in the active list, or acknowledged already, are passed over.
    void acknowledge(const QList<quint64>& ids, const QString& by);
    void acknowledgeAll(const QString& by);

    // Today's alarm lines of the journal (a restart during the day): their
    // entries become history. Lines of other events are passed over.
    void restoreFromJournal(const QByteArray& journalText);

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

private:
    AlarmEntry* find(quint64 id);
    AlarmEntry* standing(int unit);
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

    const Clock& m_clock;
    Journal& m_journal;
    SiteUnits m_units;
    QList<AlarmEntry> m_entries; // in the order raised
    quint64 m_nextId = 1;
    std::array<quint64, 64> m_standing{}; // the unit's occurrence not cleared yet, 0 for none
    std::bitset<64> m_awaitingText;       // its text is the unit's next line
    QList<quint64> m_unjournaled;         // raised, its journal line written once the event is handled
    QList<quint64> m_newlyRaised;         // raised() still to be sent
    bool m_publishPending = false;
    int m_clearedTimeoutMinutes = 0;
    QTimer m_timeCheck; // calls checkTimes() while waitsForTime()
};
