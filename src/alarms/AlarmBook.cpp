#include "AlarmBook.h"

#include "AlarmJournalFormat.h"

#include "link/Clock.h"
#include "link/ThreadCheck.h"
#include "link/UnitTable.h"
#include "monitor/Journal.h"

#include <algorithm>


AlarmBook::AlarmBook(const Clock& clock, Journal& journal, QObject* parent)
    : QObject(parent), m_clock(clock), m_journal(journal)
{
    // Copies cross to the windows' thread in queued signals.
    qRegisterMetaType<AlarmSnapshot>();
    qRegisterMetaType<AlarmEntry>();
    m_timeCheck.setInterval(checkIntervalMs);
    connect(&m_timeCheck, &QTimer::timeout, this, &AlarmBook::checkTimes);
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
    entry.by = SiteUnits::cleanName(by);
    if (entry.by.isEmpty())
        entry.by = QStringLiteral("unknown");
    m_journal.record(acknowledgedText(entry));
    return true;
}

void AlarmBook::afterAcknowledging(bool any)
{
    if (!any)
        return;
    const bool unanswered =
        std::any_of(m_entries.cbegin(), m_entries.cend(), [](const AlarmEntry& e) {
            return e.inActiveList() && e.isActive() && !e.isAcknowledged();
        });
    if (!unanswered)
        emit beepSilenced();
    schedulePublish();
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
        } else if (event->kind == Kind::TimedOut) {
            const QDateTime raisedAt = at(event->raisedAt);
            if (AlarmEntry* entry = latest(event->unit, [&](const AlarmEntry& e) {
                    return !e.isActive() && e.raised == raisedAt;
                }))
                entry->timedOut = at(event->at);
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
    schedulePublish();
}

AlarmSnapshot AlarmBook::snapshot() const
{
    AlarmSnapshot copy;
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        (it->inActiveList() ? copy.active : copy.history).append(*it);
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
    emit changed(snapshot());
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
    announceRaised(m_clock.now());
    emit changed(snapshot());
    followTimes();
}

// The book's timed steps, in one place, each against the same moment.
void AlarmBook::checkTimes()
{
    TAVRIX_ON_OWN_THREAD(this);
    const QDateTime now = m_clock.now();
    // A new alarm whose text has not come in time is announced without it.
    announceRaised(now);
    timeOutCleared(now);
    followTimes();
}

bool AlarmBook::waitsForTime() const
{
    return !m_newlyRaised.isEmpty() || clearedWaiting();
}

bool AlarmBook::clearedWaiting() const
{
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
        const bool textDue = entry->isActive() && !entry->isAcknowledged() &&
                             m_awaitingText.test(size_t(entry->unit));
        if (textDue && entry->raised.msecsTo(now) < textWaitMs)
            waiting << id;
        else
            emit raised(*entry);
    }
    m_newlyRaised = waiting;
}
