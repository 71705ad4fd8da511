/*
 * Keeps the day's alarm occurrences for up to 64 units. Reports from the reply parser raise an
 * entry, or count a repeat against the unit's standing one. Logged lines supply its text, a
 * cleared report ends its condition, and operators acknowledge entries or shelve units. m_standing
 * maps each unit to its uncleared entry's id, m_textDue says whether the text is still to come,
 * and m_unjournaled and m_newlyRaised hold back the raise's journal line and its raised() signal.
 * Every change calls schedulePublish, which queues a single publish() that writes held journal
 * lines, announces, emits a whole snapshot and starts or stops m_timeCheck through followTimes.
 * restoreFromJournal rebuilds entries and shelves from journal text after a restart.
 */
#include "AlarmBook.h"

#include "AlarmJournalFormat.h"

#include "link/Clock.h"
#include "link/ThreadCheck.h"
#include "link/UnitTable.h"
#include "monitor/Journal.h"

#include <algorithm>

namespace {

// Who answered, as journaled and shown.
QString operatorName(const QString& by)
{
    // An empty cleaned name becomes "unknown", so no journal line or entry carries an empty
    // operator.
    const QString name = SiteUnits::cleanName(by);
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

} // namespace

AlarmBook::AlarmBook(const Clock& clock, Journal& journal, QObject* parent)
    : QObject(parent), m_clock(clock), m_journal(journal)
{
    // Copies cross to the windows' thread in queued signals.
    qRegisterMetaType<AlarmSnapshot>();
    qRegisterMetaType<AlarmEntry>();
    // Only the interval is set here; followTimes starts and stops the timer according to
    // waitsForTime.
    m_timeCheck.setInterval(checkIntervalMs);
    connect(&m_timeCheck, &QTimer::timeout, this, &AlarmBook::checkTimes);
}

AlarmEntry* AlarmBook::find(quint64 id)
{
    // Id 0 is the "none" value of m_standing, and m_nextId starts at 1, so 0 never matches an
    // entry.
    if (id == 0)
        return nullptr;
    for (AlarmEntry& entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

AlarmEntry* AlarmBook::standing(int unit)
{
    // The unit is used as an unchecked index into 64 slots; the public callers test
    // UnitTable::isUnit before they reach here.
    AlarmEntry* entry = find(m_standing[size_t(unit)]);
    // An operator answered a carried-over alarm: a new report is a new alarm.
    if (entry && entry->carriedOver && entry->isAcknowledged())
        return nullptr;
    return entry;
}

void AlarmBook::alarmReported(int unit)
{
    TAVRIX_ON_OWN_THREAD(this);
    // A report for a unit that already has a standing entry raises nothing; repeats are counted in
    // reportLineLogged through reportedAgain.
    if (!UnitTable::isUnit(unit) || standing(unit))
        return;
    raise(unit);
}

// The new entry becomes the unit's standing one with its text due on the report's line. The
// journal line and raised() are held back until publish, so text arriving in the same reply is
// already in the entry when they go out.
void AlarmBook::raise(int unit)
{
    AlarmEntry entry;
    entry.id = m_nextId++;
    entry.unit = unit;
    entry.name = m_units.name(unit);
    entry.raised = m_clock.now();
    entry.priority = m_units.priority(unit);
    m_entries.append(entry);
    m_standing[size_t(unit)] = entry.id;
    m_textDue[size_t(unit)] = TextDue::ReportLine;
    m_unjournaled.append(entry.id);
    m_newlyRaised.append(entry.id);
    // The list is trimmed after each append, which keeps it within maxEntries.
    letGoOfOldEntries();
    schedulePublish();
}

void AlarmBook::reportLineLogged(int unit, const QByteArray& line)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit))
        return;
    AlarmEntry* entry = standing(unit);
    if (!entry) {
        // The report was not told (or what stood was let go): it is raised now.
        raise(unit);
        entry = standing(unit);
    }
    // The text is trimmed and then cut to maxTextBytes (256).
    const QByteArray text = line.trimmed().left(maxTextBytes);
    // TextDue::None means this standing entry already has its text, so the report is a repeat. For
    // example, a second report with "PUMP FAIL" adds 1 to reports and keeps the line as a further
    // text.
    if (m_textDue[size_t(unit)] == TextDue::None) {
        reportedAgain(*entry, text);
        return;
    }
    if (text.isEmpty()) {
        // The report stood alone on its line: the text is the unit's next line.
        m_textDue[size_t(unit)] = TextDue::NextLine;
        return;
    }
    takeText(*entry, text);
}

void AlarmBook::lineLogged(int unit, const QByteArray& line)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Only a unit whose report came alone reads its next line as text; lines from any other unit
    // are ignored here.
    if (!UnitTable::isUnit(unit) || m_textDue[size_t(unit)] != TextDue::NextLine)
        return;
    AlarmEntry* entry = standing(unit);
    const QByteArray text = line.trimmed();
    if (!entry || text.isEmpty())
        return; // a blank line says nothing: the next one is the text
    takeText(*entry, text.left(maxTextBytes));
}

// If the raise line has not been journaled yet, it is formatted from the entry at publish and goes
// out with the text, so no separate text line is written.
void AlarmBook::takeText(AlarmEntry& entry, const QByteArray& text)
{
    entry.text = text;
    m_textDue[size_t(entry.unit)] = TextDue::None;
    // The raise line went out before the text came: the text gets its own.
    if (!m_unjournaled.contains(entry.id))
        m_journal.record(textText(entry));
    schedulePublish();
}

void AlarmBook::reportedAgain(AlarmEntry& entry, const QByteArray& text)
{
    // One alarm flag per unit: a further report is the same condition, and
    // its text is kept with it.
    ++entry.reports;
    if (!text.isEmpty()) {
        // Only the newest maxFurtherTexts texts are kept, with the oldest dropped first.
        entry.furtherTexts.append(text);
        while (entry.furtherTexts.size() > AlarmEntry::maxFurtherTexts)
            entry.furtherTexts.removeFirst();
    }
    // The raise is journaled first, so the repeat line never comes before the raise it refers to.
    journalRaise(entry);
    m_journal.record(AlarmJournalFormat::reportedAgain(m_units, entry, text));
    schedulePublish();
}

void AlarmBook::alarmClearedReported(int unit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit))
        return;
    // find is used instead of standing(), so a carried-over entry that an operator acknowledged
    // still receives its clear.
    AlarmEntry* entry = find(m_standing[size_t(unit)]);
    if (!entry)
        return;
    // Raised and cleared within one reply: the raise is told first.
    journalRaise(*entry);
    entry->cleared = m_clock.now();
    m_standing[size_t(unit)] = 0;
    // Resetting TextDue stops a later line of the unit from being taken as the text of an entry
    // that is already cleared.
    m_textDue[size_t(unit)] = TextDue::None;
    m_journal.record(clearedText(*entry));
    schedulePublish();
}

void AlarmBook::journalRaise(AlarmEntry& entry)
{
    // removeOne succeeds only once for each id, so the raise line is written at most once, here or
    // in publish.
    if (m_unjournaled.removeOne(entry.id))
        m_journal.record(raisedText(entry));
}

void AlarmBook::acknowledge(const QList<quint64>& ids, const QString& by)
{
    TAVRIX_ON_OWN_THREAD(this);
    bool any = false;
    for (quint64 id : ids) {
        if (AlarmEntry* entry = find(id))
            any = acknowledgeEntry(*entry, by) || any;
    }
    afterAcknowledging(any);
}

void AlarmBook::acknowledgeAll(const QString& by)
{
    TAVRIX_ON_OWN_THREAD(this);
    bool any = false;
    for (AlarmEntry& entry : m_entries)
        any = acknowledgeEntry(entry, by) || any;
    afterAcknowledging(any);
}

bool AlarmBook::acknowledgeEntry(AlarmEntry& entry, const QString& by)
{
    // Restored entries are never in the active list, so an operator cannot acknowledge them.
    if (!entry.inActiveList() || entry.isAcknowledged())
        return false;
    journalRaise(entry);
    entry.acknowledged = m_clock.now();
    entry.by = operatorName(by);
    m_journal.record(acknowledgedText(entry));
    return true;
}

void AlarmBook::afterAcknowledging(bool any)
{
    if (!any)
        return;
    // Shelved units count as answered, so the beep stops once every unshelved active alarm has
    // been acknowledged.
    if (!anyUnanswered())
        emit beepSilenced();
    schedulePublish();
}

bool AlarmBook::anyUnanswered() const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [this](const AlarmEntry& e) {
        return e.inActiveList() && e.isActive() && !e.isAcknowledged() &&
               !m_shelf.isShelved(e.unit);
    });
}

bool AlarmBook::shelve(int unit, int minutes, const QString& reason, const QString& by)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit))
        return false;
    // A non-empty refusal text means the shelf is not given, and that text is what gets journaled.
    const QString refused = AlarmShelf::refusal(minutes, reason);
    if (!refused.isEmpty()) {
        m_journal.record(AlarmJournalFormat::shelfRefused(m_units, unit, refused));
        return false;
    }
    const QDateTime now = m_clock.now();
    // The end is now plus minutes times 60 seconds, computed in qint64: 90 minutes ends 5400 s
    // later.
    const AlarmShelf::Shelf shelf{now, now.addSecs(qint64(minutes) * 60),
                                  AlarmShelf::cleanReason(reason), operatorName(by)};
    m_shelf.put(unit, shelf);
    m_journal.record(AlarmJournalFormat::shelved(m_units, unit, minutes, shelf.by, shelf.reason));
    // The shelved unit's beep stops, unless another alarm still waits.
    if (!anyUnanswered())
        emit beepSilenced();
    schedulePublish();
    return true;
}

void AlarmBook::unshelve(int unit, const QString& by)
{
    TAVRIX_ON_OWN_THREAD(this);
    // take returning false means the unit had no shelf, so nothing is journaled or published.
    if (!m_shelf.take(unit))
        return;
    m_journal.record(AlarmJournalFormat::unshelved(m_units, unit, operatorName(by)));
    afterShelfEnded(unit);
}

void AlarmBook::checkShelvesAndFlood(const QDateTime& now)
{
    // due returns the units whose shelf end has been reached by now, and each of them is journaled
    // and handled in turn.
    const QList<int> ended = m_shelf.due(now);
    for (int unit : ended) {
        m_journal.record(AlarmJournalFormat::shelfEnded(m_units, unit));
        afterShelfEnded(unit);
    }
    // The count of recent alarms falls by time alone.
    if (recentlyRaised(now) != m_sentRecently)
        schedulePublish();
}

// Only an entry that is still active and unacknowledged resumes the beep, not a cleared one. A
// publish still follows, so the windows drop the shelf marks.
void AlarmBook::afterShelfEnded(int unit)
{
    // Its alarm still waits for an answer: it sounds as a new one would.
    const bool waiting = std::any_of(m_entries.cbegin(), m_entries.cend(), [unit](const AlarmEntry& e) {
        return e.unit == unit && e.inActiveList() && e.isActive() && !e.isAcknowledged();
    });
    if (waiting)
        emit beepResumed();
    schedulePublish();
}

int AlarmBook::recentlyRaised(const QDateTime& now) const
{
    // The window is (now − 10 min, now]: an alarm raised at 10:00:00 is no longer counted at
    // 10:10:00. Restored entries and shelved units are left out.
    const QDateTime since = now.addSecs(-60 * AlarmSnapshot::floodMinutes);
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [&](const AlarmEntry& e) {
        return !e.restored && e.raised > since && e.raised <= now && !m_shelf.isShelved(e.unit);
    }));
}

AlarmEntry AlarmBook::shown(const AlarmEntry& entry) const
{
    AlarmEntry copy = entry;
    // Restored entries are built without a priority, so the unit's current priority is used in
    // their place.
    if (copy.restored)
        copy.priority = m_units.priority(copy.unit);
    const std::optional<AlarmShelf::Shelf> shelf = m_shelf.shelf(copy.unit);
    // Only entries in the active list show as shelved; history keeps no shelf marks.
    if (shelf && copy.inActiveList()) {
        copy.shelved = true;
        copy.shelvedUntil = shelf->until;
        copy.shelfReason = shelf->reason;
        copy.shelvedBy = shelf->by;
    }
    return copy;
}

// Lines are applied in journal order, so a later shelf or unshelve line for a unit overrides an
// earlier one. The shelf starts at the given day plus the line's time.
void AlarmBook::restoreShelves(const QByteArray& journalText, const QDate& day)
{
    // A shelf given before a restart still runs after it, to its time.
    using Kind = AlarmJournalFormat::ShelfEvent::Kind;
    for (const QByteArray& bytes : journalText.split('\n')) {
        const QString line = QString::fromLatin1(bytes);
        bool bad = false;
        if (AlarmJournalFormat::read(line, &bad) || bad)
            continue; // an alarm's own line, whatever its text says
        const auto event = AlarmJournalFormat::readShelf(line);
        if (!event)
            continue;
        if (event->kind == Kind::Unshelved) {
            m_shelf.take(event->unit);
            continue;
        }
        if (!AlarmShelf::refusal(event->minutes, event->reason).isEmpty())
            continue; // never a shelf the book would not have given
        const QDateTime since(day, event->at);
        m_shelf.put(event->unit, {since, since.addSecs(qint64(event->minutes) * 60),
                                  AlarmShelf::cleanReason(event->reason), operatorName(event->by)});
    }
    // Those whose time ran out while the program was down end now, journaled.
    checkShelvesAndFlood(m_clock.now());
    followTimes();
}

QString AlarmBook::raisedText(const AlarmEntry& entry) const
{
    return AlarmJournalFormat::raised(m_units, entry);
}

QString AlarmBook::clearedText(const AlarmEntry& entry) const
{
    return AlarmJournalFormat::cleared(m_units, entry);
}

QString AlarmBook::acknowledgedText(const AlarmEntry& entry) const
{
    return AlarmJournalFormat::acknowledged(m_units, entry);
}

QString AlarmBook::timedOutText(const AlarmEntry& entry) const
{
    return AlarmJournalFormat::timedOut(m_units, entry);
}

QString AlarmBook::textText(const AlarmEntry& entry) const
{
    return AlarmJournalFormat::text(m_units, entry);
}

// An invalid day falls back to the clock's date, and every restored time is stamped with that
// date.
void AlarmBook::restoreFromJournal(const QByteArray& journalText, const QDate& day)
{
    TAVRIX_ON_OWN_THREAD(this);
    const QDate date = day.isValid() ? day : m_clock.now().date();
    const auto at = [&date](const QTime& time) { return QDateTime(date, time); };
    // The latest restored entry of the unit that `fits`.
    const auto latest = [this](int unit, auto fits) -> AlarmEntry* {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            if (it->restored && it->unit == unit && fits(*it))
                return &*it;
        }
        return nullptr;
    };
    // The occurrence a line names by its raise time (the alarm may have been
    // raised the day before).
    const auto raisedAt = [&latest](const AlarmJournalFormat::Event& event, auto fits) {
        return latest(event.unit, [&](const AlarmEntry& e) {
            return e.raised.time() == event.raisedAt && fits(e);
        });
    };

    using Kind = AlarmJournalFormat::Event::Kind;
    // Unreadable lines and lines whose text was cut are counted, and one summary line is journaled
    // if either count is non-zero.
    int bad = 0;
    int cut = 0;
    for (const QByteArray& bytes : journalText.split('\n')) {
        bool unreadable = false;
        const auto event = AlarmJournalFormat::read(QString::fromLatin1(bytes), &unreadable);
        bad += unreadable ? 1 : 0;
        if (!event)
            continue;
        cut += event->cut ? 1 : 0;
        // A raised line creates a restored entry, which is history and never an active-list item.
        if (event->kind == Kind::Raised) {
            AlarmEntry entry;
            entry.id = m_nextId++;
            entry.unit = event->unit;
            entry.name = event->name;
            entry.raised = at(event->at);
            entry.text = event->text;
            entry.restored = true;
            m_entries.append(entry);
        } else if (event->kind == Kind::Cleared) {
            // A cleared line names no raise time, so it closes the unit's latest restored entry
            // that is still active.
            if (AlarmEntry* entry = latest(event->unit, [](const AlarmEntry& e) { return e.isActive(); }))
                entry->cleared = at(event->at);
        } else if (event->kind == Kind::TimedOut) {
            if (AlarmEntry* entry = raisedAt(*event, [](const AlarmEntry& e) { return !e.isActive(); }))
                entry->timedOut = at(event->at);
        } else if (event->kind == Kind::Acknowledged) {
            if (AlarmEntry* entry = raisedAt(*event, [](const AlarmEntry& e) { return !e.isAcknowledged(); })) {
                entry->acknowledged = at(event->at);
                entry->by = event->by;
            }
        } else if (event->kind == Kind::Text) {
            if (AlarmEntry* entry = raisedAt(*event, [](const AlarmEntry& e) { return e.text.isEmpty(); }))
                entry->text = event->text;
        } else if (event->kind == Kind::ReportedAgain) {
            if (AlarmEntry* entry = raisedAt(*event, [](const AlarmEntry&) { return true; })) {
                ++entry->reports;
                if (!event->text.isEmpty())
                    entry->furtherTexts.append(event->text);
                while (entry->furtherTexts.size() > AlarmEntry::maxFurtherTexts)
                    entry->furtherTexts.removeFirst();
            }
        }
    }
    if (bad > 0 || cut > 0)
        m_journal.record(QStringLiteral("Alarm lines of the journal of %1 read back: %2 not taken "
                                        "(a field out of range), %3 cut to length")
                             .arg(QString::fromLatin1(dateText(date)))
                             .arg(bad)
                             .arg(cut));
    // The order matters: carryOver first sets standing entries, letGoOfOldEntries then keeps those
    // standing entries, and restoreShelves runs on the trimmed list.
    carryOver();
    letGoOfOldEntries();
    restoreShelves(journalText, date);
    schedulePublish();
}

void AlarmBook::carryOver()
{
    // For each unit, the newest restored entry still active becomes the standing one, unless a
    // live entry already stands. carriedOver is reset first, so a second restore recomputes it.
    std::array<AlarmEntry*, 64> latestOpen{};
    for (AlarmEntry& entry : m_entries) {
        if (!entry.restored)
            continue;
        entry.carriedOver = false;
        if (entry.isActive())
            latestOpen[size_t(entry.unit)] = &entry;
    }
    for (int unit = 0; unit < int(latestOpen.size()); ++unit) {
        AlarmEntry* entry = latestOpen[size_t(unit)];
        const AlarmEntry* now = find(m_standing[size_t(unit)]);
        if (!entry || (now && !now->restored))
            continue;
        entry->carriedOver = true;
        m_standing[size_t(unit)] = entry->id;
    }
}

QList<AlarmEntry> AlarmBook::standingEntries() const
{
    QList<AlarmEntry> standing;
    for (const AlarmEntry& entry : m_entries) {
        // Each entry's unit indexes m_standing directly, so unit must lie in 0..63.
        if (entry.id == m_standing[size_t(entry.unit)])
            standing << entry;
    }
    return standing;
}

AlarmSnapshot AlarmBook::snapshot() const
{
    AlarmSnapshot copy;
    // Walking from newest to oldest, then using a stable sort on the raise time, keeps entries
    // raised at the same moment newest first.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        (it->inActiveList() ? copy.active : copy.history).append(shown(*it));
    copy.recentlyRaised = recentlyRaised(m_clock.now());
    // Newest first in both lists, restored entries among the others.
    const auto newerFirst = [](const AlarmEntry& a, const AlarmEntry& b) {
        return a.raised > b.raised;
    };
    std::stable_sort(copy.active.begin(), copy.active.end(), newerFirst);
    std::stable_sort(copy.history.begin(), copy.history.end(), newerFirst);
    return copy;
}

// Unlike publish, this emits at once and neither writes held raise lines nor announces.
void AlarmBook::refresh()
{
    TAVRIX_ON_OWN_THREAD(this);
    letGoOfOldEntries();
    const AlarmSnapshot copy = snapshot();
    m_sentRecently = copy.recentlyRaised;
    emit changed(copy);
}

void AlarmBook::letGoOfOldEntries()
{
    // The active list stays whatever its age; history is the day's.
    const QDate today = m_clock.now().date();
    // A carried-over alarm an operator answered is kept while its unit's
    // clear may still come.
    const auto awaitsClear = [this](const AlarmEntry& e) { return e.id == m_standing[size_t(e.unit)]; };
    // First pass: closed or restored entries raised before today go, except a unit's standing
    // entry.
    m_entries.removeIf([&](const AlarmEntry& e) {
        return !e.inActiveList() && e.raised.date() < today && !awaitsClear(e);
    });
    // Second pass: while more than maxEntries (5000) remain, the earliest removable entry in raise
    // order goes. The loop stops if only active-list or standing entries are left.
    while (m_entries.size() > maxEntries) {
        const auto oldest = std::find_if(m_entries.begin(), m_entries.end(), [&](const AlarmEntry& e) {
            return !e.inActiveList() && !awaitsClear(e);
        });
        if (oldest == m_entries.end())
            break; // every entry still needs an answer: none is let go
        m_entries.erase(oldest);
    }
}

void AlarmBook::schedulePublish()
{
    // Many changes within one event produce one queued publish. The flag is cleared at the start
    // of publish, so a change made during it queues another.
    if (m_publishPending)
        return;
    m_publishPending = true;
    QMetaObject::invokeMethod(this, &AlarmBook::publish, Qt::QueuedConnection);
}

void AlarmBook::publish()
{
    m_publishPending = false;
    // exchange empties the list before the loop, and ids no longer in the book are skipped.
    for (quint64 id : std::exchange(m_unjournaled, {})) {
        if (const AlarmEntry* entry = find(id))
            m_journal.record(raisedText(*entry));
    }
    announceRaised(m_clock.now());
    const AlarmSnapshot copy = snapshot();
    m_sentRecently = copy.recentlyRaised;
    emit changed(copy);
    followTimes();
}

// The book's timed steps, in one place, each against the same moment.
void AlarmBook::checkTimes()
{
    TAVRIX_ON_OWN_THREAD(this);
    // One moment is read, so every step in this check compares against the same time.
    const QDateTime now = m_clock.now();
    // A new alarm whose text has not come in time is announced without it.
    announceRaised(now);
    timeOutCleared(now);
    checkShelvesAndFlood(now);
    followTimes();
}

bool AlarmBook::waitsForTime() const
{
    // A shelf runs to its end; a flood shown ends as its alarms age; a
    // cleared alarm nobody answered may time out.
    return !m_newlyRaised.isEmpty() || m_shelf.nextEnd().isValid() ||
           m_sentRecently > AlarmSnapshot::floodAbove || clearedWaiting();
}

bool AlarmBook::clearedWaiting() const
{
    // A timeout of 0 minutes turns cleared-alarm timeouts off.
    if (m_clearedTimeoutMinutes == 0)
        return false;
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [](const AlarmEntry& e) {
        return e.inActiveList() && !e.isActive() && !e.isAcknowledged();
    });
}

void AlarmBook::timeOutCleared(const QDateTime& now)
{
    if (m_clearedTimeoutMinutes == 0)
        return;
    // With 30 minutes the limit is 1800 s: an alarm cleared at 10:00:00 qualifies at a check at
    // 10:30:00 or later.
    const qint64 limitSecs = qint64(m_clearedTimeoutMinutes) * 60;
    bool any = false;
    for (AlarmEntry& entry : m_entries) {
        if (!entry.inActiveList() || entry.isActive() || entry.isAcknowledged() ||
            entry.cleared.secsTo(now) < limitSecs)
            continue;
        entry.timedOut = now;
        m_journal.record(timedOutText(entry));
        any = true;
    }
    if (any)
        schedulePublish();
}

void AlarmBook::followTimes()
{
    // The timer runs only while waitsForTime holds, and start is not repeated while it is active,
    // so its interval is not restarted.
    if (!waitsForTime())
        m_timeCheck.stop();
    else if (!m_timeCheck.isActive())
        m_timeCheck.start();
}

void AlarmBook::announceRaised(const QDateTime& now)
{
    QList<quint64> waiting;
    for (quint64 id : std::exchange(m_newlyRaised, {})) {
        const AlarmEntry* entry = find(id);
        if (!entry)
            continue;
        // An active, unacknowledged entry still waiting for text stays queued for up to
        // textWaitMs. Raised at 10:00:00.000, it waits at 10:00:02 and is announced without text
        // at 10:00:03.
        const bool textDue = entry->isActive() && !entry->isAcknowledged() &&
                             m_textDue[size_t(entry->unit)] != TextDue::None;
        if (textDue && entry->raised.msecsTo(now) < textWaitMs)
            waiting << id;
        else
            emit raised(shown(*entry));
    }
    // Entries no longer in the book were skipped, and the ones still waiting stay for the next
    // check.
    m_newlyRaised = waiting;
}
