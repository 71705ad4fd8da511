#include "MaintenanceWindows.h"

#include "Layout.h"
#include "Mdimain.h"
#include "frmRemote.h"
#include "frmSetTD.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"

MaintenanceWindows::MaintenanceWindows(RemoteKeyboard& keyboard, ClockSetup& clockSetup,
                                       std::function<Mdimain*()> mainWindow, QObject* parent)
    : QObject(parent), m_keyboard(keyboard), m_clockSetup(clockSetup),
      m_mainWindow(std::move(mainWindow))
{
    connect(&m_keyboard, &RemoteKeyboard::showRequested, this,
            &MaintenanceWindows::showRemoteWindow);
    connect(&m_keyboard, &RemoteKeyboard::hideRequested, this,
            &MaintenanceWindows::hideRemoteWindow);
    connect(&m_keyboard, &RemoteKeyboard::mainWindowRequested, this,
            &MaintenanceWindows::showMainWindow);
    connect(&m_clockSetup, &ClockSetup::showRequested, this, &MaintenanceWindows::showClockWindow);
    connect(&m_clockSetup, &ClockSetup::mainWindowRequested, this,
            &MaintenanceWindows::showMainWindow);
}

void MaintenanceWindows::setOwner(QWidget* owner)
{
    m_owner = owner;
}

MaintenanceWindows::~MaintenanceWindows()
{
    // A window made before the main window existed has no parent to delete it.
    delete m_remoteWindow;
    delete m_clockWindow;
}

frmRemote* MaintenanceWindows::remoteWindow()
{
    if (!m_remoteWindow) {
        m_remoteWindow = new frmRemote(m_keyboard);
        m_remoteWindow->setAttribute(Qt::WA_DeleteOnClose);
        Layout::ownBy(m_remoteWindow, m_owner);
        Layout::centre(m_remoteWindow);
    }
    return m_remoteWindow;
}

frmSetTD* MaintenanceWindows::clockWindow()
{
    if (!m_clockWindow) {
        m_clockWindow = new frmSetTD(m_clockSetup);
        m_clockWindow->setAttribute(Qt::WA_DeleteOnClose);
        Layout::ownBy(m_clockWindow, m_owner);
        Layout::centre(m_clockWindow);
    }
    return m_clockWindow;
}

frmRemote* MaintenanceWindows::existingRemoteWindow() const
{
    return m_remoteWindow;
}

frmSetTD* MaintenanceWindows::existingClockWindow() const
{
    return m_clockWindow;
}

void MaintenanceWindows::showRemoteWindow()
{
    frmRemote* window = remoteWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MaintenanceWindows::hideRemoteWindow()
{
    // Hidden, not destroyed: the screen and its backgrounds stay for the next visit.
    if (m_remoteWindow)
        m_remoteWindow->hide();
}

void MaintenanceWindows::showClockWindow()
{
    frmSetTD* window = clockWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MaintenanceWindows::showMainWindow()
{
    if (Mdimain* main = m_mainWindow())
        main->raiseToFront();
}
