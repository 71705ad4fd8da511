/*
 * Makes, shows, hides and destroys the remote keyboard and clock set-up windows as the two
 * sessions' visit signals arrive, and mirrors their other signals into cached state. Each cached
 * value (keyboard view, clock selections, screen copy) is updated whether or not a window exists,
 * then passed to the window if there is one. A window made later is seeded from the cache. A
 * Closed keyboard visit destroys its window and clears the screen copy, while Hidden only hides
 * it; the clock window is destroyed on either.
 */
#include "MaintenanceWindows.h"

#include "link/ThreadCheck.h"
#include "Layout.h"
#include "Mdimain.h"
#include "frmRemote.h"
#include "frmSetTD.h"
#include "maintenance/TerminalScreenRelay.h"

#include <utility>

namespace {

using State = MaintenanceSession::State;

// Shown from the first step of a visit to its last; gone or hidden after.
bool visible(State state)
{
    return state != State::Closed && state != State::Hidden;
}

void bringForward(QWidget* window)
{
    // Shown, raised and activated in this order, so a window that is hidden or behind another ends
    // up on top with the focus.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

MaintenanceWindows::MaintenanceWindows(RemoteKeyboard& keyboard, ClockSetup& clockSetup,
                                       TerminalScreenRelay& screen,
                                       std::function<Mdimain*()> mainWindow, QObject* parent)
    : QObject(parent), m_keyboard(keyboard), m_clockSetup(clockSetup),
      m_mainWindow(std::move(mainWindow))
{
    // Every selection starts at -1 until the clock set-up's first selectionsChanged replaces the
    // whole set.
    m_clockShown.selected.fill(-1);
    followKeyboard();
    followClockSetup();
    followScreen(screen);
}

void MaintenanceWindows::followKeyboard()
{
    connect(&m_keyboard, &MaintenanceSession::visitChanged, this,
            &MaintenanceWindows::showKeyboardVisit);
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
    connect(&m_keyboard, &MaintenanceSession::mainWindowRequested, this,
            &MaintenanceWindows::showMainWindow);
}

void MaintenanceWindows::followClockSetup()
{
    connect(&m_clockSetup, &MaintenanceSession::visitChanged, this,
            &MaintenanceWindows::showClockVisit);
    connect(&m_clockSetup, &ClockSetup::selectionsChanged, this,
            [this](const ClockSetup::Selections& selections) {
                m_clockShown = selections;
                if (m_clockWindow)
                    m_clockWindow->showSelections(selections);
            });
    connect(&m_clockSetup, &MaintenanceSession::mainWindowRequested, this,
            &MaintenanceWindows::showMainWindow);
}

void MaintenanceWindows::followScreen(TerminalScreenRelay& screen)
{
    // The unit's screen is kept whether or not its window exists; drawing
    // never makes one.
    connect(&screen, &TerminalScreenRelay::cellPut, this,
            [this](int row, int column, char character, bool highlight) {
                m_screenShown.putCell(row, column, character, highlight);
                if (m_remoteWindow)
                    m_remoteWindow->putCell(row, column, character, highlight);
            });
    connect(&screen, &TerminalScreenRelay::screenTextCleared, this, [this] {
        m_screenShown.clearScreenText();
        if (m_remoteWindow)
            m_remoteWindow->clearScreenText();
    });
    connect(&screen, &TerminalScreenRelay::screenBackgroundCleared, this, [this] {
        m_screenShown.clearScreenBackground();
        if (m_remoteWindow)
            m_remoteWindow->clearScreenBackground();
    });
    // Unlike the other screen signals, a font reset is not recorded in the screen copy and reaches
    // only a window that exists now.
    connect(&screen, &TerminalScreenRelay::terminalFontReset, this, [this] {
        if (m_remoteWindow)
            m_remoteWindow->resetTerminalFont();
    });
}

void MaintenanceWindows::showKeyboardVisit(int visit, State state)
{
    TAVRIX_ON_OWN_THREAD(this);
    // std::exchange stores the new visit and state and returns the previous pair, which is used
    // below to decide whether to raise the window.
    const Shown last = std::exchange(m_keyboardVisit, Shown{visit, state});
    if (state == State::Closed) {
        // Closed for good: the next visit's window is made afresh, plain.
        m_screenShown.reset();
        if (m_remoteWindow) {
            m_remoteWindow->hide();
            m_remoteWindow->deleteLater();
            m_remoteWindow.clear();
        }
        return;
    }
    if (state == State::Hidden) {
        // Hidden, not destroyed: the screen and its backgrounds stay for the next visit.
        if (m_remoteWindow)
            m_remoteWindow->hide();
        return;
    }
    // Any state other than Closed or Hidden needs a window: the existing one, or a new one seeded
    // from the cached view and screen.
    frmRemote* window = m_remoteWindow ? m_remoteWindow.data() : makeRemoteWindow();
    window->setVisit(visit);
    // Raised only when asked: a new visit, a window not visible, or the same state said again.
    // Example: visit 3 moving to a different state while its window is visible is updated in place
    // without taking the focus; the same state sent twice for visit 3 brings the window forward.
    const bool asked = last.visit != visit || !window->isVisible() || last.state == state;
    if (asked)
        bringForward(window);
}

void MaintenanceWindows::showClockVisit(int visit, State state)
{
    TAVRIX_ON_OWN_THREAD(this);
    const Shown last = std::exchange(m_clockVisit, Shown{visit, state});
    // Unlike the keyboard window, the clock window is destroyed on both Closed and Hidden; its
    // selections stay cached in m_clockShown for the next window.
    if (!visible(state)) {
        if (m_clockWindow) {
            m_clockWindow->hide();
            m_clockWindow->deleteLater();
            m_clockWindow.clear();
        }
        return;
    }
    frmSetTD* window = m_clockWindow ? m_clockWindow.data() : makeClockWindow();
    window->setVisit(visit);
    const bool asked = last.visit != visit || !window->isVisible() || last.state == state;
    if (asked)
        bringForward(window);
}

void MaintenanceWindows::setOwner(QWidget* owner)
{
    // Held by QPointer: if the owner is destroyed, later windows are made with no owner, and ownBy
    // then leaves them unchanged.
    m_owner = owner;
}

MaintenanceWindows::~MaintenanceWindows()
{
    // A window made before the main window existed has no parent to delete it.
    delete m_remoteWindow;
    // Through QPointer, a window that has already been destroyed reads as null, and deleting null
    // does nothing.
    delete m_clockWindow;
}

frmRemote* MaintenanceWindows::makeRemoteWindow()
{
    // The window is given the keyboard and its last-known view, then the cached screen, before it
    // is owned and centred.
    m_remoteWindow = new frmRemote(m_keyboard, m_keyboardShown);
    m_remoteWindow->showScreen(m_screenShown);
    Layout::ownBy(m_remoteWindow, m_owner);
    Layout::centre(m_remoteWindow);
    return m_remoteWindow;
}

frmSetTD* MaintenanceWindows::makeClockWindow()
{
    m_clockWindow = new frmSetTD(m_clockSetup);
    m_clockWindow->showSelections(m_clockShown);
    Layout::ownBy(m_clockWindow, m_owner);
    Layout::centre(m_clockWindow);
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

void MaintenanceWindows::showMainWindow()
{
    // A null main window from the accessor is skipped.
    if (Mdimain* main = m_mainWindow())
        main->raiseToFront();
}
