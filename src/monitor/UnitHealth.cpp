/*
 * Counts each unit's poll replies and misses, keeps its lost, missing and alarm states, and passes
 * lamps and lines on to the display. enquirySent ends the previous slot, counting a miss when no
 * answer came from its unit, and then opens a slot for the new address. replyProcessed turns a
 * reply that names the slot's unit into an answer, counted by payload kind. Alarm reports and
 * clears go to the alarm book when one is set, otherwise straight to the journal, and showAlarms
 * rebuilds the alarm notice from the standing alarms and the book's counts. Every counted change
 * goes through markChanged, which signals once until acknowledgeChanges.
 */
#include "UnitHealth.h"

#include "HealthSnapshot.h"

#include "alarms/AlarmBook.h"
#include "alarms/DurationText.h"
#include "link/BusFrame.h"
#include "link/Clock.h"
#include "link/ControlChars.h"
#include "link/StatusNotices.h"
#include "link/UnitTable.h"
#include "monitor/Journal.h"

#include <QSettings>
#include <QStringList>

namespace {

// A payload holding this escape sequence anywhere is counted as an alarm answer by replyKind.
const QByteArray alarmReport = QByteArray(1, ControlChars::ESC) + "[1a";
const QString lostAfterMissesKey = QStringLiteral("Monitor/LostAfterMisses");

QString timeText(const QDateTime& moment)
{
    // Time of day only, to the second; the date is dropped.
    return moment.time().toString(QStringLiteral("HH:mm:ss"));
}

bool isTwoDigits(const QByteArray& text)
{
    // Exactly two ASCII digits: "7", "007" or " 7" give no slot unit, while "07" gives unit 7
    // through toInt.
    return text.size() == 2 && text.at(0) >= '0' && text.at(0) <= '9' && text.at(1) >= '0' &&
           text.at(1) <= '9';
}

} // namespace

UnitHealth::UnitHealth(const UnitTable& units, const Clock& clock, Journal& journal,
                       StatusNotices& notices, QObject* parent)
    : QObject(parent), m_units(units), m_clock(clock), m_journal(journal), m_notices(notices)
{
}

void UnitHealth::setAlarmBook(AlarmBook* book)
{
    m_book = book;
    // Each changed signal of the book refreshes the stored count text and redraws the alarm
    // notice.
    if (m_book)
        connect(m_book, &AlarmBook::changed, this, &UnitHealth::showAlarmCounts);
}

void UnitHealth::setLostAfterMisses(int misses)
{
    // Clamped to 1..maxLostAfterMisses, so 0 becomes 1 and 250 becomes 100.
    m_lostAfterMisses = qBound(1, misses, maxLostAfterMisses);
}

int UnitHealth::lostAfterMissesSetting(const QSettings& settings, QString* badValue)
{
    if (!settings.contains(lostAfterMissesKey))
        return defaultLostAfterMisses;
    const QString text = settings.value(lostAfterMissesKey).toString();
    bool ok = false;
    // Whitespace around the number is accepted, so " 5 " gives 5; "5x", "0" or "101" fall through
    // to the bad-value path.
    const int misses = text.trimmed().toInt(&ok);
    if (ok && misses >= 1 && misses <= maxLostAfterMisses)
        return misses;
    // The raw, untrimmed text is handed back, so the operator sees exactly what was written.
    if (badValue)
        *badValue = text;
    return defaultLostAfterMisses;
}

void UnitHealth::enquirySent(const QByteArray& addressText)
{
    // An open, unanswered slot of a real unit is a miss. An abandoned slot or an addressless
    // enquiry counts nothing.
    if (m_slotOpen && !m_slotAnswered && UnitTable::isUnit(m_slotUnit))
        countMiss(m_slotUnit);
    checkFirstCycle();
    // The first enquiry after a start carries no address: nobody is asked.
    m_slotUnit = isTwoDigits(addressText) ? addressText.toInt() : -1;
    // A two-digit address outside the unit table also leaves no slot unit, so replies in this slot
    // count as naming another unit.
    if (!UnitTable::isUnit(m_slotUnit))
        m_slotUnit = -1;
    m_slotOpen = true;
    m_slotAnswered = false;
    // Only a real unit's enquiry count grows.
    if (m_slotUnit >= 0)
        ++record(m_slotUnit).enquiries;
    markChanged();
}

void UnitHealth::checkFirstCycle()
{
    // Before this enquiry is counted, so the slot of the last expected unit has ended.
    if (m_firstCycleDone || !m_siteUnits.hasExpectedList())
        return;
    // One expected unit not yet asked defers the whole check to a later enquiry.
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        if (m_siteUnits.isExpected(unit) && counters(unit).enquiries == 0)
            return;
    }
    // Set only here and never reset in this code, so the missing report is journalled at most once
    // per unit.
    m_firstCycleDone = true;
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        if (m_siteUnits.isExpected(unit) && !counters(unit).answeredOnce()) {
            // Remembered so that countAnswer can journal the unit's first answer as a recovery.
            m_reportedMissing[size_t(unit)] = true;
            m_journal.record(m_siteUnits.label(unit) +
                             QStringLiteral(" missing: expected, no answer in the first poll cycle"));
        }
    }
    markChanged();
}

void UnitHealth::abandonSlot()
{
    // With the slot closed, the next enquirySent counts no miss, and any reply until then counts
    // as naming another unit.
    m_slotOpen = false;
    m_slotUnit = -1;
    m_slotAnswered = false;
}

void UnitHealth::frameDropped()
{
    ++m_bus.framesDropped;
    markChanged();
}

void UnitHealth::replyNamingNoUnit()
{
    ++m_bus.repliesNamingNoUnit;
    markChanged();
}

UnitHealth::ReplyKind UnitHealth::replyKind(const QByteArray& payload)
{
    // The order of the checks decides the kind: a payload that starts with NAK is Nak even if it
    // also holds the alarm sequence.
    if (payload.startsWith(ControlChars::NAK))
        return ReplyKind::Nak;
    if (payload.isEmpty())
        return ReplyKind::Empty;
    if (payload.contains(alarmReport))
        return ReplyKind::AlarmReport;
    return ReplyKind::Text;
}

void UnitHealth::replyProcessed(int unit, const QByteArray& payload)
{
    if (!UnitTable::isUnit(unit)) {
        replyNamingNoUnit();
        return;
    }
    // A reply outside any slot, or from a unit other than the polled one, is not an answer and
    // does not reset the miss run.
    if (!m_slotOpen || unit != m_slotUnit) {
        ++m_bus.repliesNamingOtherUnit;
        markChanged();
        return;
    }
    // A second reply in the same slot is counted again as an answer.
    countAnswer(unit, replyKind(payload));
}

void UnitHealth::countAnswer(int unit, ReplyKind kind)
{
    UnitCounters& c = record(unit);
    switch (kind) {
    case ReplyKind::Nak:
        ++c.nakAnswers;
        break;
    case ReplyKind::Text:
        ++c.textAnswers;
        break;
    case ReplyKind::Empty:
        ++c.emptyAnswers;
        break;
    case ReplyKind::AlarmReport:
        ++c.alarmAnswers;
        break;
    }
    // Every answer is stamped: the cheap clock, not the local time.
    const qint64 now = m_clock.msecsSinceEpoch();
    // The gap runs from the previous answer: lastAnswerMs 10000 and now 75000 journal 65 seconds.
    if (c.lost) {
        // The reply parser sets the lamp of this answer as for any other.
        c.lost = false;
        m_journal.record(m_siteUnits.label(unit) + QStringLiteral(" answering again after ") +
                         durationText((now - c.lastAnswerMs) / 1000));
    }
    if (m_reportedMissing[size_t(unit)]) {
        m_reportedMissing[size_t(unit)] = false;
        m_journal.record(m_siteUnits.label(unit) + QStringLiteral(" answering, no longer missing"));
    }
    // Stamped only after the lost check, which needs the previous answer time.
    c.lastAnswerMs = now;
    // Any answer ends the run, so becoming lost again takes lostAfterMisses consecutive misses.
    c.missRun = 0;
    // With the slot answered, the next enquirySent counts no miss for it.
    m_slotAnswered = true;
    markChanged();
}

void UnitHealth::countMiss(int unit)
{
    UnitCounters& c = record(unit);
    ++c.misses;
    ++c.missRun;
    // Runs of 2 and then 4 leave longestMissRun at 4, while missRun restarts at 0 with the next
    // answer.
    c.longestMissRun = qMax(c.longestMissRun, c.missRun);
    markChanged();
    // Units that never answered are red already; a lost one is told once.
    if (!c.answeredOnce() || c.lost || c.missRun < m_lostAfterMisses)
        return;
    c.lost = true;
    c.lostAt = m_clock.now();
    ++c.timesLost;
    m_journal.record(m_siteUnits.label(unit) + QStringLiteral(" lost after %1 misses").arg(c.missRun));
    // Red, the colour of no reply; but silence must not hide an alarm, not
    // even behind the yellow that a nothing-to-report reply leaves in alarm.
    setLamp(unit, m_units[unit].alarm == 1 ? Lamp::Blue : Lamp::Red);
}

void UnitHealth::lineLogged(int unit)
{
    if (!UnitTable::isUnit(unit))
        return;
    ++record(unit).linesLogged;
    markChanged();
}

void UnitHealth::alarmReported(int unit)
{
    if (!UnitTable::isUnit(unit))
        return;
    UnitCounters& c = record(unit);
    // An alarm escape stays in the buffer until its line ends, and is seen at every reply.
    if (c.inAlarm)
        return;
    c.inAlarm = true;
    // alarmSince feeds the notice's "since" time and, without a book, the duration journalled at
    // the clear.
    c.alarmSince = m_clock.now();
    // The book journals on its own, so the journal line is written only when there is no book.
    if (m_book)
        m_book->alarmReported(unit);
    else
        m_journal.record(m_siteUnits.label(unit) + QStringLiteral(" alarm raised"));
    showAlarms();
    markChanged();
    // Emitted only for an alarm that was not already standing, after the notice has been
    // refreshed.
    emit alarmRaised(unit);
}

bool UnitHealth::alarmSounds(int unit) const
{
    // Without a book every alarm may sound.
    return !m_book || m_book->alarmSounds(unit);
}

void UnitHealth::reportLineLogged(int unit, const QByteArray& line)
{
    if (UnitTable::isUnit(unit) && m_book)
        m_book->reportLineLogged(unit, line);
}

// Takes the given start time instead of now, and tells neither the book nor the journal and emits
// no alarmRaised.
void UnitHealth::alarmCarriedOver(int unit, const QDateTime& since)
{
    if (!UnitTable::isUnit(unit))
        return;
    UnitCounters& c = record(unit);
    if (c.inAlarm)
        return;
    c.inAlarm = true;
    c.alarmSince = since;
    setLamp(unit, Lamp::Blue); // until its unit clears it, whatever it answers meanwhile
    showAlarms();
    markChanged();
}

void UnitHealth::alarmClearedReported(int unit)
{
    if (!UnitTable::isUnit(unit))
        return;
    UnitCounters& c = record(unit);
    // A clear for a unit that is not in alarm is ignored, so repeated clears are handled once.
    if (!c.inAlarm)
        return;
    c.inAlarm = false;
    if (m_book)
        m_book->alarmClearedReported(unit);
    else
        m_journal.record(m_siteUnits.label(unit) + QStringLiteral(" alarm cleared after ") +
                         durationText(c.alarmSince.secsTo(m_clock.now())));
    // Reset to an invalid time so that an old start never appears in the notice.
    c.alarmSince = QDateTime();
    showAlarms();
    markChanged();
}

void UnitHealth::showAlarms()
{
    QStringList standing;
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        const UnitCounters& c = counters(unit);
        if (c.inAlarm)
            standing << m_siteUnits.label(unit) + QStringLiteral(" since ") + timeText(c.alarmSince);
    }
    // The book's count follows: "2 alarms, 1 not acknowledged". A cleared
    // alarm that nobody has acknowledged keeps the notice.
    QString text;
    if (!standing.isEmpty())
        text = QStringLiteral("ALARM ") + standing.join(QStringLiteral(", "));
    // Without a book the stored counts are ignored. With one, they stand alone or follow the
    // standing list in parentheses.
    if (m_book && !m_alarmCounts.isEmpty())
        text = text.isEmpty() ? m_alarmCounts : text + QStringLiteral(" (") + m_alarmCounts + QLatin1Char(')');
    // An empty text removes the notice instead of showing a blank one.
    if (text.isEmpty())
        m_notices.clearNotice(StatusNotices::Source::Alarm);
    else
        m_notices.setNotice(StatusNotices::Source::Alarm, text);
}

void UnitHealth::showAlarmCounts(const AlarmSnapshot& alarms)
{
    m_alarmCounts = alarms.countText();
    showAlarms();
}

void UnitHealth::setLamp(int unit, Lamp lamp)
{
    // Only a real unit's record holds a lamp, and only a change of colour marks a change. The
    // display is still told every time, even for an out-of-range unit.
    if (UnitTable::isUnit(unit) && record(unit).lamp != lamp) {
        record(unit).lamp = lamp;
        markChanged();
    }
    if (m_display)
        m_display->setLamp(unit, lamp);
}

void UnitHealth::appendLine(int unit, const QByteArray& line)
{
    if (m_display)
        m_display->appendLine(unit, line);
}

UnitHealth::State UnitHealth::state(int unit) const
{
    const UnitCounters& c = counters(unit);
    // The unit table's alarm flag outranks every counter, so a lost unit in alarm reads InAlarm;
    // the "lost" suffix is added by summaryText.
    if (m_units[unit].alarm == 1)
        return State::InAlarm;
    if (c.lost)
        return State::Lost;
    // A silent unit is Missing only when the first full cycle is done and the unit is expected;
    // otherwise it is NeverAnswered.
    if (!c.answeredOnce())
        return m_firstCycleDone && m_siteUnits.isExpected(unit) ? State::Missing
                                                                : State::NeverAnswered;
    return State::Answering;
}

QString UnitHealth::stateText(State state)
{
    switch (state) {
    case State::NeverAnswered:
        return QStringLiteral("never answered");
    case State::Answering:
        return QStringLiteral("answering");
    case State::Lost:
        return QStringLiteral("lost");
    case State::InAlarm:
        return QStringLiteral("in alarm");
    case State::Missing:
        return QStringLiteral("missing");
    }
    // Reached only for a value outside the enum.
    return QString();
}

QString UnitHealth::summary(int unit) const
{
    if (!UnitTable::isUnit(unit))
        return QString();
    return summaryText(m_siteUnits.label(unit), counters(unit), state(unit));
}

QString UnitHealth::summaryText(const QString& label, const UnitCounters& c, State state)
{
    QString text = stateText(state);
    if (c.lost && state == State::InAlarm)
        text += QStringLiteral(", lost");
    // For 2 misses in a row, a longest run of 5 and 9 misses in 40 enquiries, the last line reads
    // "Misses: 2 in a row, longest run 5, 9 of 40 enquiries".
    const QString last = c.answeredOnce() ? timeText(c.lastAnswer()) : QStringLiteral("never");
    return label + QStringLiteral(": ") + text + QStringLiteral("\nLast answer: ") +
           last +
           QStringLiteral("\nMisses: %1 in a row, longest run %2, %3 of %4 enquiries")
               .arg(c.missRun)
               .arg(c.longestMissRun)
               .arg(c.misses)
               .arg(c.enquiries);
}

HealthSnapshot UnitHealth::snapshot(int unitCount) const
{
    HealthSnapshot copy;
    copy.counters = m_counters;
    // States are evaluated here for every table slot, because state() reads the unit table and the
    // expected list, neither of which the model consults.
    for (int unit = 0; unit < UnitTable::Size; ++unit)
        copy.states[size_t(unit)] = state(unit);
    copy.bus = m_bus;
    // The caller sets how many rows the model shows.
    copy.unitCount = unitCount;
    copy.units = m_siteUnits;
    return copy;
}
