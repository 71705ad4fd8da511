#pragma once

#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"
#include "maintenance/TerminalScreenCopy.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class Mdimain;
class TerminalScreenRelay;
class frmRemote;
class frmSetTD;

// The field technician's two windows: the remote keyboard and the clock
// set-up. Each exists and shows only while its visit (the core object on the
// bus thread) says so; nothing else makes, shows or raises one. What the core
// said last (the keyboard's keys and list, the clock's lists, the unit's
// screen) is kept here, so a window made later shows it too.
class MaintenanceWindows : public QObject {
    Q_OBJECT
public:
    // `mainWindow` is the main window's accessor; leaving a mode brings it to the front.
    MaintenanceWindows(RemoteKeyboard& keyboard, ClockSetup& clockSetup,
                       TerminalScreenRelay& screen, std::function<Mdimain*()> mainWindow,
                       QObject* parent = nullptr);
    ~MaintenanceWindows() override;

    // The window that owns the top-level windows made from now on (the main
    // window), so they stay above it.
    void setOwner(QWidget* owner);

    // The windows that exist now; none outside a visit (the keyboard's stays
    // hidden after Reset, for its screen).
    frmRemote* existingRemoteWindow() const;
    frmSetTD* existingClockWindow() const;

private:
    void followKeyboard();
    void followClockSetup();
    void followScreen(TerminalScreenRelay& screen);
    void showKeyboardVisit(int visit, MaintenanceSession::State state);
    void showClockVisit(int visit, MaintenanceSession::State state);
    frmRemote* makeRemoteWindow();
    frmSetTD* makeClockWindow();
    void showMainWindow();

    RemoteKeyboard& m_keyboard;
    ClockSetup& m_clockSetup;
    std::function<Mdimain*()> m_mainWindow;
    QPointer<QWidget> m_owner;
    QPointer<frmRemote> m_remoteWindow;
    QPointer<frmSetTD> m_clockWindow;
    RemoteKeyboardView m_keyboardShown;
    ClockSetup::Selections m_clockShown; // the clock set-up's last word, for a window made later
    TerminalScreenCopy m_screenShown;
    // What each window was last told, to bring it forward only when asked:
    // a new visit, or the same state said again.
    struct Shown {
        int visit = 0;
        MaintenanceSession::State state = MaintenanceSession::State::Closed;
    };
    Shown m_keyboardVisit;
    Shown m_clockVisit;
};
