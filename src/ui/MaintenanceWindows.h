#pragma once

#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class Mdimain;
class TerminalScreenRelay;
class frmRemote;
class frmSetTD;

// The field technician's two windows: the remote keyboard and the clock
// set-up. Each is created on first use and destroyed when the user closes it;
// what they show and when they appear is decided by the core objects, which
// live on the bus thread: this side keeps what they last said, so a window
// made later shows it too.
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

    // Window accessors: each creates its window, hidden, when it does not exist.
    frmRemote* remoteWindow();
    frmSetTD* clockWindow();
    // Windows that exist now, without creating them.
    frmRemote* existingRemoteWindow() const;
    frmSetTD* existingClockWindow() const;

private:
    void followKeyboard();
    void followClockSetup();
    void followScreen(TerminalScreenRelay& screen);
    void showRemoteWindow();
    void hideRemoteWindow();
    void closeRemoteWindow();
    void showClockWindow();
    void showMainWindow();

    RemoteKeyboard& m_keyboard;
    ClockSetup& m_clockSetup;
    std::function<Mdimain*()> m_mainWindow;
    QPointer<QWidget> m_owner;
    QPointer<frmRemote> m_remoteWindow;
    QPointer<frmSetTD> m_clockWindow;
    RemoteKeyboardView m_keyboardShown;
    ClockSetup::Selections m_clockShown; // the clock set-up's last word, for a window made later
};
