#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

#include <functional>

class ClockSetup;
class Mdimain;
class RemoteKeyboard;
class frmRemote;
class frmSetTD;

// The field technician's two windows: the remote keyboard and the clock
// set-up. Each is created on first use and destroyed when the user closes it;
// what they show and when they appear is decided by the core objects.
class MaintenanceWindows : public QObject {
    Q_OBJECT
public:
    // `mainWindow` is the main window's accessor; leaving a mode brings it to the front.
    MaintenanceWindows(RemoteKeyboard& keyboard, ClockSetup& clockSetup,
                       std::function<Mdimain*()> mainWindow, QObject* parent = nullptr);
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
    void showRemoteWindow();
    void hideRemoteWindow();
    void showClockWindow();
    void showMainWindow();

    RemoteKeyboard& m_keyboard;
    ClockSetup& m_clockSetup;
    std::function<Mdimain*()> m_mainWindow;
    QPointer<QWidget> m_owner;
    QPointer<frmRemote> m_remoteWindow;
    QPointer<frmSetTD> m_clockWindow;
};
