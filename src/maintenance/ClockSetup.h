#pragma once

#include "ClockTexts.h"
#include "MaintenanceSession.h"

#include <QByteArray>

#include <array>

struct AppState;
class Clock;
class PollScheduler;
class TransmitPump;
class UnitTable;

// Reads and sets one unit's real-time clock. The date, time and unit lists
// live here as selections; the window shows them and forwards its clicks,
// with the id of the visit it was shown for (see MaintenanceSession). Every
// selection, the user's or the program's, runs the list's click handling,
// which keeps `ClockTexts` and the selected unit up to date.
class ClockSetup : public MaintenanceSession {
    Q_OBJECT
public:
    // The window's lists. The four day lists share one place; one is visible.
    enum List {
        ComboDate0, // 29 days: February of a year divisible by 4
        ComboDate1, // 30 days
        ComboDate2, // 31 days
        ComboDate3, // 28 days: February of any other year
        ComboMonth,
        ComboYear,
        ComboHour,
        ComboMinute,
        ComboSecond,
        ComboID0, // the unit, "00".."63" whatever the address range
        ListCount
    };
    Q_ENUM(List)

    static constexpr int noDayList = -1;

    // Everything the window shows: each list's selected entry (-1: none, the
    // list reads "00") and the day list that is visible. The clock set-up
    // owns it; a window, new or old, shows exactly this.
    struct Selections {
        std::array<int, ListCount> selected;
        int visibleDayList = noDayList;
    };

    ClockSetup(AppState& state, UnitTable& units, TransmitPump& pump, PollScheduler& scheduler,
               const Clock& clock, MaintenanceMode& mode, QObject* parent = nullptr);

    static int entryCount(List list);
    // The day list for a month of a year; noDayList for a month outside 1..12.
    static int dayListFor(int month, int year);

    int selectedIndex(List list) const { return m_selections.selected[list]; }
    int visibleDayList() const { return m_selections.visibleDayList; }
    const Selections& selections() const { return m_selections; }
    const ClockTexts& clockTexts() const { return m_texts; }

    // 1. The menu command: a new visit, or an open one brought to the front.
    void openClockSetup();
    // 2. The visit's window is made: every list from the PC's clock, unit 00.
    void loadClockSetup();
    // 3. Selects an entry (-1: none) and runs the list's click handling. An
    // index the list does not have changes nothing and gives false. The
    // window's choice carries its visit.
    bool selectEntry(List list, int index);
    void selectEntry(int forVisit, List list, int index);
    void showDayList(int month, int year, int day);
    // 4. The two buttons; without a visit: the current one.
    void setClock(int forVisit);
    void setClock() { setClock(visit()); }
    void readClock(int forVisit);
    void readClock() { readClock(visit()); }
    // 5. The unit's answer to "<READTIME": day, month, year, hour, minute,
    // second. While only the remote keyboard holds the mode, it opens a visit.
    void showClockReply(const QByteArray& bytes);
    // 6. The window is closed: the mode ends, polling resumes. A visit
    // leaves once; later calls change nothing.
    void leaveClockSetup(int forVisit);
    void leaveClockSetup() { leaveClockSetup(visit()); }

    void endWithMode() override;

signals:
    // After every change of a selection or of the visible day list.
    void selectionsChanged(const ClockSetup::Selections& selections);

private:
    void onListClick(List list, int index);
    // A visit whose window is made and loaded.
    void beginClockVisit();
    void setVisibleDayList(int list);
    void sendToUnit(const QByteArray& payload);

    AppState& m_state;
    UnitTable& m_units;
    TransmitPump& m_pump;
    PollScheduler& m_scheduler;
    const Clock& m_clock;
    Selections m_selections;
    ClockTexts m_texts;
};

Q_DECLARE_METATYPE(ClockSetup::Selections)
