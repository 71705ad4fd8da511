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
    m_textWait.setSingleShot(true);
    m_textWait.setInterval(textWaitMs);
    connect(&m_textWait, &QTimer::timeout, this, [this] { announceRaised(true); });
    m_shelfTimer.setSingleShot(true);
    connect(&m_shelfTimer, &QTimer::timeout, this, &AlarmBook::checkShelvesAndFlood);
}

AlarmEntry* AlarmBook::find(quint64 id)
{
    for (AlarmEntry& entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

AlarmEntry* AlarmBook::standing(int unit)
{
    const quint64 id = m_standing[size_t(unit)];
    return id == 0 ? nullptr : find(id);
}

void AlarmBook::alarmReported(int unit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit) || standing(unit))
        return;
    AlarmEntry entry;
    entry.id = m_nextId++;
    entry.unit = unit;
    entry.name = m_units.name(unit);
    entry.raised = m_clock.now();
    entry.priority = m_units.priority(unit);
    m_entries.append(entry);
    m_standing[size_t(unit)] = entry.id;
    m_awaitingText.set(size_t(unit));
    m_unjournaled.append(entry.id);
    m_newlyRaised.append(entry.id);
    letGoOfOldEntries();
    schedulePublish();
}

void AlarmBook::lineLogged(int unit, const QByteArray& line)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit) || !m_awaitingText.test(size_t(unit)))
        return;
    AlarmEntry* entry = standing(unit);
    const QByteArray text = line.trimmed();
    if (!entry || text.isEmpty())
        return; // a blank line says nothing: the next one is the text
    entry->text = text.left(maxTextBytes);
    m_awaitingText.reset(size_t(unit));
    schedulePublish();
}

void AlarmBook::alarmClearedReported(int unit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit))
        return;
    AlarmEntry* entry = standing(unit);
    if (!entry)
        return;
    // Raised and cleared within one reply: the raise is told first.
    journalRaise(*entry);
    entry->cleared = m_clock.now();
    m_standing[size_t(unit)] = 0;
    m_awaitingText.reset(size_t(unit));
    m_journal.record(clearedText(*entry));
    schedulePublish();
}

void AlarmBook::journalRaise(AlarmEntry& entry)
{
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
    const QString refused = AlarmShelf::refusal(minutes, reason);
    if (!refused.isEmpty()) {
        m_journal.record(AlarmJournalFormat::shelfRefused(m_units, unit, refused));
        return false;
    }
    const QDateTime now = m_clock.now();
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
    if (!m_shelf.take(unit))
        return;
    m_journal.record(AlarmJournalFormat::unshelved(m_units, unit, operatorName(by)));
    afterShelfEnded(unit);
}

void AlarmBook::checkShelvesAndFlood()
{
    TAVRIX_ON_OWN_THREAD(this);
    const QDateTime now = m_clock.now();
    const QList<int> ended = m_shelf.due(now);
    for (int unit : ended) {
        m_journal.record(AlarmJournalFormat::shelfEnded(m_units, unit));
        afterShelfEnded(unit);
    }
    if (recentlyRaised(now) != m_sentRecently)
        schedulePublish();
    armShelfTimer();
}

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
    const QDateTime since = now.addSecs(-60 * AlarmSnapshot::floodMinutes);
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [&](const AlarmEntry& e) {
        return !e.restored && e.raised > since && e.raised <= now && !m_shelf.isShelved(e.unit);
    }));
}

void AlarmBook::armShelfTimer()
{
    // The next moment something changes by the clock alone: a shelf ends, or
    // the oldest recent alarm leaves the count.
    const QDateTime now = m_clock.now();
    QDateTime next = m_shelf.nextEnd();
    const QDateTime since = now.addSecs(-60 * AlarmSnapshot::floodMinutes);
    for (const AlarmEntry& e : m_entries) {
        if (e.restored || e.raised <= since || e.raised > now)
            continue;
        const QDateTime leaves = e.raised.addSecs(60 * AlarmSnapshot::floodMinutes);
        if (!next.isValid() || leaves < next)
            next = leaves;
    }
    if (!next.isValid()) {
        m_shelfTimer.stop();
        return;
    }
    // Looked at again within a minute whatever happens to the wall clock.
    m_shelfTimer.start(int(std::clamp<qint64>(now.msecsTo(next), 0, 60'000)));
}

AlarmEntry AlarmBook::shown(const AlarmEntry& entry) const
{
    AlarmEntry copy = entry;
    if (copy.restored)
        copy.priority = m_units.priority(copy.unit);
    const std::optional<AlarmShelf::Shelf> shelf = m_shelf.shelf(copy.unit);
    if (shelf && copy.inActiveList()) {
        copy.shelved = true;
        copy.shelvedUntil = shelf->until;
        copy.shelfReason = shelf->reason;
        copy.shelvedBy = shelf->by;
    }
    return copy;
}

void AlarmBook::restoreShelves(const QByteArray& journalText)
{
    // A shelf given earlier today still runs after a restart, to its time.
    const QDate today = m_clock.now().date();
    using Kind = AlarmJournalFormat::ShelfEvent::Kind;
    for (const QByteArray& bytes : journalText.split('\n')) {
        const QString line = QString::fromLatin1(bytes);
        if (AlarmJournalFormat::read(line))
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
        const QDateTime since(today, event->at);
        m_shelf.put(event->unit, {since, since.addSecs(qint64(event->minutes) * 60),
                                  AlarmShelf::cleanReason(event->reason), operatorName(event->by)});
    }
    // Those whose time ran out while the program was down end now, journaled.
    checkShelvesAndFlood();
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

void AlarmBook::restoreFromJournal(const QByteArray& journalText)
{
    TAVRIX_ON_OWN_THREAD(this);
    const QDate today = m_clock.now().date();
    const auto at = [&today](const QTime& time) { return QDateTime(today, time); };
    // The latest restored entry of the unit that `fits`.
    const auto latest = [this](int unit, auto fits) -> AlarmEntry* {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            if (it->restored && it->unit == unit && fits(*it))
                return &*it;
        }
        return nullptr;
    };

    using Kind = AlarmJournalFormat::Event::Kind;
    for (const QByteArray& bytes : journalText.split('\n')) {
        const auto event = AlarmJournalFormat::read(QString::fromLatin1(bytes));
        if (!event)
            continue;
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
            if (AlarmEntry* entry = latest(event->unit, [](const AlarmEntry& e) { return e.isActive(); }))
                entry->cleared = at(event->at);
        } else {
            const QDateTime raisedAt = at(event->raisedAt);
            AlarmEntry* entry = latest(event->unit, [&](const AlarmEntry& e) {
                return !e.isAcknowledged() && e.raised == raisedAt;
            });
            if (entry) {
                entry->acknowledged = at(event->at);
                entry->by = event->by;
            }
        }
    }
    letGoOfOldEntries();
    restoreShelves(journalText);
    schedulePublish();
}

AlarmSnapshot AlarmBook::snapshot() const
{
    AlarmSnapshot copy;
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
    m_entries.removeIf(
        [&today](const AlarmEntry& e) { return !e.inActiveList() && e.raised.date() < today; });
    while (m_entries.size() > maxEntries) {
        const auto oldest = std::find_if(m_entries.begin(), m_entries.end(),
                                         [](const AlarmEntry& e) { return !e.inActiveList(); });
        if (oldest == m_entries.end())
            break; // every entry still needs an answer: none is let go
        m_entries.erase(oldest);
    }
}

void AlarmBook::schedulePublish()
{
    if (m_publishPending)
        return;
    m_publishPending = true;
    QMetaObject::invokeMethod(this, &AlarmBook::publish, Qt::QueuedConnection);
}

void AlarmBook::publish()
{
    m_publishPending = false;
    for (quint64 id : std::exchange(m_unjournaled, {})) {
        if (const AlarmEntry* entry = find(id))
            m_journal.record(raisedText(*entry));
    }
    announceRaised(false);
    const AlarmSnapshot copy = snapshot();
    m_sentRecently = copy.recentlyRaised;
    emit changed(copy);
    armShelfTimer();
}

void AlarmBook::announceRaised(bool all)
{
    QList<quint64> waiting;
    for (quint64 id : std::exchange(m_newlyRaised, {})) {
        const AlarmEntry* entry = find(id);
        if (!entry)
            continue;
        const bool textDue = entry->isActive() && !entry->isAcknowledged() &&
                             m_awaitingText.test(size_t(entry->unit));
        if (textDue && !all)
            waiting << id;
        else
            emit raised(shown(*entry));
    }
    m_newlyRaised = waiting;
    if (m_newlyRaised.isEmpty())
        m_textWait.stop();
    else if (!m_textWait.isActive())
        m_textWait.start();
}
