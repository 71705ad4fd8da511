#pragma once

#include "alarms/SiteUnits.h"
#include "monitor/BusCounters.h"
#include "monitor/UnitCounters.h"
#include "monitor/UnitDisplay.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>

class AlarmBook;
struct AlarmSnapshot;
class Clock;
struct HealthSnapshot;
class Journal;
class QSettings;
class StatusNotices;
class UnitTable;

// The reply accounting of the poll cycle, kept beside it. Each enquiry on the
// wire opens its unit's slot, which lasts until the next enquiry: a reply
// processed in it that names the polled unit is an answer, a slot without one
// is a miss. A unit that answered once and then misses `lostAfterMisses`
// enquiries in a row is lost: its lamp turns red, or blue while it is in
// alarm. Silence must not look alive, and it must not hide an alarm either.
//
// Every lamp and line of the reply parser passes through here on its way to
// the windows, so the record knows the colour each lamp has.
class UnitHealth : public QObject, public UnitDisplay {
    Q_OBJECT
public:
    // Missing: an expected unit ([Units] Expected) that has not answered
    // since the start, once every expected unit has been asked.
    enum class State { NeverAnswered, Answering, Lost, InAlarm, Missing };
    enum class ReplyKind { Nak, Text, Empty, AlarmReport };

    static constexpr int defaultLostAfterMisses = 3;
    static constexpr int maxLostAfterMisses = 100;

    UnitHealth(const UnitTable& units, const Clock& clock, Journal& journal, StatusNotices& notices,
               QObject* parent = nullptr);

    // Where lamps and lines go on to; without it they are only recorded.
    void setDisplay(UnitDisplay* display) { m_display = display; }

    // The site's unit names and expected units, for the journal and the tool tips.
    void setSiteUnits(const SiteUnits& units) { m_siteUnits = units; }
    const SiteUnits& siteUnits() const { return m_siteUnits; }
    // With a book, alarm reports go into it and it journals them; the alarm
    // notice counts its active list.
    void setAlarmBook(AlarmBook* book);

    int lostAfterMisses() const { return m_lostAfterMisses; }
    void setLostAfterMisses(int misses);
    // [Monitor] LostAfterMisses, 1..100. A missing value gives the default; so
    // does a bad one, which is then put in `badValue` for the operator.
    static int lostAfterMissesSetting(const QSettings& settings, QString* badValue = nullptr);

    // The poll cycle: the enquiry with this address text has gone out. The
    // slot of the previous enquiry ends here.
    void enquirySent(const QByteArray& addressText);
    // Polling stops (a maintenance mode, the settings window): the open slot
    // counts neither as an answer nor as a miss.
    void abandonSlot();

    // The reply parser's steps.
    void byteReceived()
    {
        ++m_bus.bytesReceived;
        markChanged();
    }
    void frameDropped();
    void replyNamingNoUnit();
    // A reply of `unit` whose payload (trailing byte removed) is `payload`.
    void replyProcessed(int unit, const QByteArray& payload);
    void lineLogged(int unit);
    void alarmReported(int unit);
    // Whether the unit's alarm report may start the beep (the book's shelf says).
    bool alarmSounds(int unit) const;
    void alarmClearedReported(int unit);

    void setLamp(int unit, Lamp lamp) override;
    void appendLine(int unit, const QByteArray& line) override;

    static ReplyKind replyKind(const QByteArray& payload);

    const UnitCounters& counters(int unit) const { return m_counters[static_cast<size_t>(unit)]; }
    const BusCounters& bus() const { return m_bus; }
    State state(int unit) const;
    static QString stateText(State state);
    // State, last answer and misses of the unit, for a lamp's tool tip.
    QString summary(int unit) const;
    // `label` names the unit: "Address 12 (Boiler room)".
    static QString summaryText(const QString& label, const UnitCounters& counters, State state);
    // A copy of every unit's record, for the window side.
    HealthSnapshot snapshot(int unitCount) const;

    // The refresh that showed the last change is done: the next change signals again.
    void acknowledgeChanges() { m_changed = false; }

signals:
    // Something was counted since the last acknowledgeChanges().
    void changed();
    // A unit reported an alarm that was not standing.
    void alarmRaised(int unit);

private:
    void markChanged()
    {
        if (!m_changed) {
            m_changed = true;
            emit changed();
        }
    }
    void countMiss(int unit);
    void countAnswer(int unit, ReplyKind kind);
    void showAlarms();
    void showAlarmCounts(const AlarmSnapshot& alarms);
    // Every expected unit has had its first enquiry: the silent ones are missing.
    void checkFirstCycle();
    UnitCounters& record(int unit) { return m_counters[static_cast<size_t>(unit)]; }

    const UnitTable& m_units;
    const Clock& m_clock;
    Journal& m_journal;
    StatusNotices& m_notices;
    UnitDisplay* m_display = nullptr;
    AlarmBook* m_book = nullptr;
    SiteUnits m_siteUnits;
    QString m_alarmCounts; // the book's count of its active list
    bool m_firstCycleDone = false;
    std::array<bool, 64> m_reportedMissing{};
    int m_lostAfterMisses = defaultLostAfterMisses;

    std::array<UnitCounters, 64> m_counters;
    BusCounters m_bus;
    // The unit whose slot is open: -1 for none or for the enquiry without address.
    int m_slotUnit = -1;
    bool m_slotOpen = false;
    bool m_slotAnswered = false;
    bool m_changed = false;
};
