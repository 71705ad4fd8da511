#include "MaintenanceWindows.h"

#include "link/ThreadCheck.h"
#include "Layout.h"
#include "Mdimain.h"
#include "frmRemote.h"
#include "frmSetTD.h"
#include "maintenance/TerminalScreenRelay.h"

MaintenanceWindows::MaintenanceWindows(RemoteKeyboard& keyboard, ClockSetup& clockSetup,
                                       TerminalScreenRelay& screen,
                                       std::function<Mdimain*()> mainWindow, QObject* parent)
    : QObject(parent), m_keyboard(keyboard), m_clockSetup(clockSetup),
      m_mainWindow(std::move(mainWindow))
{
    m_clockShown.selected.fill(-1);
    followKeyboard();
    followClockSetup();
    followScreen(screen);
}

void MaintenanceWindows::followKeyboard()
{
    // Kept here and passed on: a window made later starts from what was said before.
    connect(&m_keyboard, &RemoteKeyboard::programmingKeysEnabledChanged, this, [this](bool enabled) {
        m_keyboardShown.programmingKeysEnabled = enabled;
        if (m_remoteWindow)
            m_remoteWindow->showProgrammingKeysEnabled(enabled);
    });
    connect(&m_keyboard, &RemoteKeyboard::addressListChanged, this, [this](bool wide) {
        m_keyboardShown.wideAddressList = wide;
        if (m_remoteWindow)
            m_remoteWindow->showAddressList(wide);
    });
    connect(&m_keyboard, &RemoteKeyboard::addressSelected, this, [this](int index) {
        m_keyboardShown.selectedAddressIndex = index;
        if (m_remoteWindow)
            m_remoteWindow->showAddressSelected(index);
    });
    connect(&m_keyboard, &RemoteKeyboard::showRequested, this,
            &MaintenanceWindows::showRemoteWindow);
    connect(&m_keyboard, &RemoteKeyboard::hideRequested, this,
            &MaintenanceWindows::hideRemoteWindow);
    connect(&m_keyboard, &RemoteKeyboard::closeConfirmed, this,
            &MaintenanceWindows::closeRemoteWindow);
    connect(&m_keyboard, &RemoteKeyboard::mainWindowRequested, this,
            &MaintenanceWindows::showMainWindow);
}

void MaintenanceWindows::followClockSetup()
{
    connect(&m_clockSetup, &ClockSetup::selectionsChanged, this,
            [this](const ClockSetup::Selections& selections) {
                m_clockShown = selections;
                if (m_clockWindow)
                    m_clockWindow->showSelections(selections);
            });
    connect(&m_clockSetup, &ClockSetup::showRequested, this, &MaintenanceWindows::showClockWindow);
    connect(&m_clockSetup, &ClockSetup::mainWindowRequested, this,
            &MaintenanceWindows::showMainWindow);
}

void MaintenanceWindows::followScreen(TerminalScreenRelay& screen)
{
    // The unit's screen lives in the remote keyboard window, which is created
    // (hidden) when output arrives before it was ever opened.
    connect(&screen, &TerminalScreenRelay::cellPut, this,
            [this](int row, int column, char character, bool highlight) {
                remoteWindow()->putCell(row, column, character, highlight);
            });
    connect(&screen, &TerminalScreenRelay::screenTextCleared, this,
            [this] { remoteWindow()->clearScreenText(); });
    connect(&screen, &TerminalScreenRelay::screenBackgroundCleared, this,
            [this] { remoteWindow()->clearScreenBackground(); });
    connect(&screen, &TerminalScreenRelay::terminalFontReset, this,
            [this] { remoteWindow()->resetTerminalFont(); });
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
        m_remoteWindow = new frmRemote(m_keyboard, m_keyboardShown);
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
        m_clockWindow->showSelections(m_clockShown);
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
    TAVRIX_ON_OWN_THREAD(this);
    frmRemote* window = remoteWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MaintenanceWindows::hideRemoteWindow()
{
    TAVRIX_ON_OWN_THREAD(this);
    // Hidden, not destroyed: the screen and its backgrounds stay for the next visit.
    if (m_remoteWindow)
        m_remoteWindow->hide();
}

void MaintenanceWindows::closeRemoteWindow()
{
    if (m_remoteWindow)
        m_remoteWindow->closeConfirmed();
}

void MaintenanceWindows::showClockWindow()
{
    TAVRIX_ON_OWN_THREAD(this);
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
