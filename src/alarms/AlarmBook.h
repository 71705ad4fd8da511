#pragma once

#include "AlarmEntry.h"
#include "AlarmShelf.h"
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

    AlarmBook(const Clock& clock, Journal& journal, QObject* parent = nullptr);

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

    // An operator shelves the unit's alarms for `minutes` (1 to
    // AlarmShelf::maxMinutes) with a reason: they are listed as shelved, with
    // no beep and no notification, until unshelve() or the time is up. A
    // shelf without a reason or beyond the bounds is refused (journaled): false.
    bool shelve(int unit, int minutes, const QString& reason, const QString& by);
    void unshelve(int unit, const QString& by);
    bool isShelved(int unit) const { return m_shelf.isShelved(unit); }
    // Whether a unit's alarm report may start the beep: not while shelved.
    bool alarmSounds(int unit) const { return !m_shelf.isShelved(unit); }

    // Today's alarm lines of the journal (a restart during the day): their
    // entries become history. Lines of other events are passed over.
    void restoreFromJournal(const QByteArray& journalText);

    AlarmSnapshot snapshot() const;
    // Sends the copy now (a new window), after letting go of closed entries
    // of earlier days.
    void refresh();

    // The journal's lines for an entry (AlarmJournalFormat, which reads them back).
    QString raisedText(const AlarmEntry& entry) const;
    QString clearedText(const AlarmEntry& entry) const;
    QString acknowledgedText(const AlarmEntry& entry) const;

public slots:
    // On the book's clock: shelves whose time is up end (journaled), and the
    // count of recent alarms follows the time that passes.
    void checkShelvesAndFlood();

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
    AlarmEntry* find(quint64 id);
    AlarmEntry* standing(int unit);
    void journalRaise(AlarmEntry& entry);
    bool acknowledgeEntry(AlarmEntry& entry, const QString& by);
    void afterAcknowledging(bool any);
    void schedulePublish();
    void publish();
    void letGoOfOldEntries();
    // Sends raised() for the waiting entries that may go now (all of them: `all`).
    void announceRaised(bool all);
    // The entry as the windows see it: its unit's shelf, its priority.
    AlarmEntry shown(const AlarmEntry& entry) const;
    // An active alarm of an unshelved unit waits for an operator.
    bool anyUnanswered() const;
    int recentlyRaised(const QDateTime& now) const;
    void afterShelfEnded(int unit);
    void armShelfTimer();
    void restoreShelves(const QByteArray& journalText);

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
    QTimer m_textWait;
    AlarmShelf m_shelf;
    int m_sentRecently = 0; // recentlyRaised of the copy sent last
    QTimer m_shelfTimer;
};
