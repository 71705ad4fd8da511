#include "ClockSetup.h"

#include "ClockReply.h"
#include "MaintenanceMode.h"
#include "TerminalParser.h"
#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/Clock.h"
#include "link/ModeResets.h"
#include "link/ThreadCheck.h"
#include "link/TransmitPump.h"
#include "monitor/PollScheduler.h"

#include <QDateTime>

ClockSetup::ClockSetup(AppState& state, UnitTable& units, TransmitPump& pump,
                       PollScheduler& scheduler, const Clock& clock, MaintenanceMode& mode,
                       QObject* parent)
    : MaintenanceSession(mode, parent), m_state(state), m_units(units), m_pump(pump), m_scheduler(scheduler),
      m_clock(clock)
{
    qRegisterMetaType<Selections>();
    m_selections.selected.fill(-1);
}

int ClockSetup::entryCount(List list)
{
    static const std::array<int, ListCount> counts = {29, 30, 31, 28, 12, 100, 24, 60, 60, 64};
    return list >= 0 && list < ListCount ? counts[list] : 0;
}

int ClockSetup::dayListFor(int month, int year)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return ComboDate2;
    case 4: case 6: case 9: case 11:
        return ComboDate1;
    case 2:
        // Divisibility by 4 alone: the units' calendar knows no century rule.
        return year % 4 == 0 ? ComboDate0 : ComboDate3;
    default:
        return noDayList;
    }
}

void ClockSetup::openClockSetup()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_mode.enter();
    if (isOpen()) {
        // Only brought to the front; the lists keep their values.
        setVisitState(visitState());
        return;
    }
    beginClockVisit();
}

void ClockSetup::beginClockVisit()
{
    beginVisit();
    loadClockSetup();
    setVisitState(State::Open);
    emit visitOpened();
}

void ClockSetup::loadClockSetup()
{
    // A new window's lists start with nothing selected.
    m_selections.selected.fill(-1);
    emit selectionsChanged(m_selections);

    const QDateTime now = m_clock.now();
    const QDate date = now.date();
    showDayList(date.month(), date.year(), date.day());
    selectEntry(ComboMonth, date.month() - 1);
    selectEntry(ComboYear, date.year() % 100);
    const QTime time = now.time();
    selectEntry(ComboHour, time.hour());
    selectEntry(ComboMinute, time.minute());
    selectEntry(ComboSecond, time.second());
    selectEntry(ComboID0, 0);

    m_texts.dayText = addressText(date.day());
    m_texts.monthText = addressText(m_selections.selected[ComboMonth] + 1);
    m_texts.yearText = addressText(m_selections.selected[ComboYear]);
    m_texts.hourText = addressText(m_selections.selected[ComboHour]);
    m_texts.minuteText = addressText(m_selections.selected[ComboMinute]);
    m_texts.secondText = addressText(m_selections.selected[ComboSecond]);

    m_state.maintenanceMode = true;
    m_state.exitAfterSend = false;
}

bool ClockSetup::selectEntry(List list, int index)
{
    if (list < 0 || list >= ListCount || index < -1 || index >= entryCount(list))
        return false;
    m_selections.selected[list] = index;
    emit selectionsChanged(m_selections);
    onListClick(list, index);
    return true;
}

void ClockSetup::selectEntry(int forVisit, List list, int index)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (takesCommands(forVisit))
        selectEntry(list, index);
}

void ClockSetup::onListClick(List list, int index)
{
    switch (list) {
    case ComboDate0:
    case ComboDate1:
    case ComboDate2:
    case ComboDate3:
        m_texts.dayText = addressText(index + 1);
        break;
    case ComboMonth:
        m_texts.monthText = addressText(index + 1);
        break;
    case ComboYear:
        m_texts.yearText = addressText(index);
        break;
    case ComboHour:
        m_texts.hourText = addressText(index);
        break;
    case ComboMinute:
        m_texts.minuteText = addressText(index);
        break;
    case ComboSecond:
        m_texts.secondText = addressText(index);
        break;
    case ComboID0:
        m_state.clockUnitText = addressText(index);
        break;
    case ListCount:
        break;
    }
}

void ClockSetup::setVisibleDayList(int list)
{
    m_selections.visibleDayList = list;
    emit selectionsChanged(m_selections);
}

void ClockSetup::showDayList(int month, int year, int day)
{
    const int list = dayListFor(month, year);
    setVisibleDayList(list);
    if (list != noDayList)
        selectEntry(static_cast<List>(list), day - 1);
}

void ClockSetup::sendToUnit(const QByteArray& payload)
{
    if (m_state.clockUnitText.size() == 1)
        m_state.clockUnitText.prepend('0');
    // No answer is awaited; the pump leaves polling off while the mode holds.
    m_pump.send(BusFrame::build(m_state.clockUnitText, payload), visit());
}

void ClockSetup::setClock(int forVisit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!takesCommands(forVisit))
        return;
    // Sent as they stand: no date check.
    sendToUnit(BusFrame::setTimeCommand + m_texts.dayText + m_texts.monthText +
               m_texts.yearText + m_texts.hourText + m_texts.minuteText + m_texts.secondText);
}

void ClockSetup::readClock(int forVisit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!takesCommands(forVisit))
        return;
    sendToUnit(BusFrame::readTimeCommand);
}

void ClockSetup::showClockReply(const QByteArray& bytes)
{
    if (bytes.size() != TerminalParser::clockReplyLength)
        return;
    const auto field = [&bytes](int position, int* value) {
        return clockFieldValue(static_cast<unsigned char>(bytes.at(position)), value);
    };

    // Bytes the terminal parser read while the mode held; with only the
    // remote keyboard open, the clock set-up's window is made for them.
    if (!isOpen()) {
        if (!m_mode.held())
            return;
        beginClockVisit();
    }

    // A field that is no number, or that its list does not have, leaves that list alone.
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    const bool yearRead = field(2, &year);
    if (yearRead)
        selectEntry(ComboYear, year);
    if (field(1, &month))
        selectEntry(ComboMonth, month - 1);
    // The day list follows the month now selected; with none selected no list shows.
    if (yearRead && field(0, &day))
        showDayList(m_selections.selected[ComboMonth] + 1, year, day);
    if (field(3, &hour))
        selectEntry(ComboHour, hour);
    if (field(4, &minute))
        selectEntry(ComboMinute, minute);
    if (field(5, &second))
        selectEntry(ComboSecond, second);
}

void ClockSetup::leaveClockSetup(int forVisit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!isCurrent(forVisit))
        return;
    setVisitState(State::Leaving);
    m_mode.endOthers(this); // the remote keyboard's visit ends with the mode
    leaveClockSetupFields(m_state, m_units); // also silences a standing alarm beep
    setVisitState(State::Closed); // the window goes; the next visit loads afresh
    emit mainWindowRequested();
    m_scheduler.armPollTimer(); // last: polling resumes
}

void ClockSetup::endWithMode()
{
    setVisitState(State::Closed);
}
