/*
 * Builds the main window: an MDI area for text documents, a menu bar whose actions are public for
 * other code to connect, and a four-panel status bar with a one-second clock. The edit and find
 * commands act on the active document, which is found through the MDI area; tiling and the Windows
 * menu list are computed here. The starting geometry is read once from the settings in twips.
 * Closing the window closes every child window, then asks the prompter before emitting
 * exitRequested.
 */
#include "Mdimain.h"

#include "Layout.h"
#include "TextLogView.h"
#include "frmDocument.h"
#include "link/Prompter.h"
#include "link/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QStatusBar>
#include <QTimer>

Mdimain::Mdimain(EditionProfile edition, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), m_edition(edition), m_prompter(prompter), m_mdiArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("Mdimain"));
    setWindowTitle(Edition::brand(edition) + QStringLiteral(" Application"));
    m_mdiArea->setBackground(palette().brush(QPalette::Dark)); // the application-workspace colour
    setCentralWidget(m_mdiArea);
    // createStatusBar fills in the date and time at once and starts a one-second timer, so the
    // panels are never blank.
    createMenus();
    readPosition();
    createStatusBar();
}

void Mdimain::createMenus()
{
    MenuFile = menuBar()->addMenu(QStringLiteral("&File"));
    subOpen = MenuFile->addAction(QStringLiteral("&Open..."));
    SubPrint = MenuFile->addAction(QStringLiteral("&Print..."));
    MenuFile->addSeparator();
    SubExit = MenuFile->addAction(QStringLiteral("E&xit"));

    SubEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    subCut = SubEdit->addAction(QStringLiteral("Cu&t"));
    subCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    subCopy = SubEdit->addAction(QStringLiteral("&Copy"));
    subCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Paste is Ctrl+P on this console, not Ctrl+V.
    SubPaste = SubEdit->addAction(QStringLiteral("&Paste"));
    SubPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    SubEdit->addSeparator();
    subFind = SubEdit->addAction(QStringLiteral("&Find..."));
    subFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    subFindNext = SubEdit->addAction(QStringLiteral("Find &Next"));
    subFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    subFindPrevious = SubEdit->addAction(QStringLiteral("Find Pre&vious"));
    subFindPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));

    SubView = menuBar()->addMenu(QStringLiteral("Con&trol"));
    SubViewStatus = SubView->addAction(QStringLiteral("Vie&w Status"));
    SubBaudRate = SubView->addAction(QStringLiteral("&Setting Baudrate"));
    subSetID = SubView->addAction(QStringLiteral("Setting &Unit ID"));
    subSetID->setVisible(false); // never offered; no command is bound to it
    subSetTD = SubView->addAction(QStringLiteral("Set Time / Date"));
    subKeyborad = SubView->addAction(QStringLiteral("&Remote Keyborad"));
    // Both maintenance entries are always created, so the public members are never null, but they
    // are shown only in editions that have maintenance.
    subSetTD->setVisible(Edition::hasMaintenance(m_edition));
    subKeyborad->setVisible(Edition::hasMaintenance(m_edition));
    // The console's own entries come after the original ones, so an
    // operator's keyboard path through the menu stays as it always was.
    SubView->addSeparator();
    SubHealth = SubView->addAction(QStringLiteral("Unit &Health"));
    subPorts = SubView->addAction(QStringLiteral("&Ports..."));
    subBusMonitor = SubView->addAction(QStringLiteral("&Bus Monitor"));
    SubAlarms = SubView->addAction(QStringLiteral("&Alarms"));
    subSearchHistory = SubView->addAction(QStringLiteral("Search &History..."));
    // Created hidden; code outside this class must make it visible.
    subSearchHistory->setVisible(false);

    Subwindows = menuBar()->addMenu(QStringLiteral("&Windows"));
    SubCascade = Subwindows->addAction(QStringLiteral("&Cascade"));
    SubTileHorizontal = Subwindows->addAction(QStringLiteral("Tile &Horizontal"));
    SubTileVertical = Subwindows->addAction(QStringLiteral("Tile &Vertical"));
    // Below the arrange entries, one entry per open text window.
    connect(Subwindows, &QMenu::aboutToShow, this, &Mdimain::updateWindowList);

    SubHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    SubAboutt = SubHelp->addAction(QStringLiteral("&About "));

    // Exit emits exitRequested directly, without the yes/no question that closeEvent asks.
    connect(SubExit, &QAction::triggered, this, &Mdimain::exitRequested);
    connect(subCut, &QAction::triggered, this, &Mdimain::cut);
    connect(subCopy, &QAction::triggered, this, &Mdimain::copy);
    connect(SubPaste, &QAction::triggered, this, &Mdimain::paste);
    // With no active text window, the find commands do nothing.
    connect(subFind, &QAction::triggered, this, [this] {
        if (frmDocument* document = activeDocument())
            document->showFind();
    });
    connect(subFindNext, &QAction::triggered, this, [this] {
        if (frmDocument* document = activeDocument())
            document->findNext();
    });
    connect(subFindPrevious, &QAction::triggered, this, [this] {
        if (frmDocument* document = activeDocument())
            document->findPrevious();
    });
    // Cascade is left to QMdiArea; the two tilings below are done by hand instead.
    connect(SubCascade, &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
    connect(SubTileHorizontal, &QAction::triggered, this, [this] {
        // One above the other: full width, equal heights.
        const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
        const QSize area = m_mdiArea->viewport()->size();
        for (int i = 0; i < windows.size(); ++i) {
            // Integer division spreads the remainder: a height of 100 with 3 windows gives bands
            // 0–33, 33–66 and 66–100, with heights 33, 33 and 34, so the bands meet without gaps.
            const int top = area.height() * i / windows.size();
            const int bottom = area.height() * (i + 1) / windows.size();
            // showNormal restores a maximised or minimised child, so the geometry set next is its
            // visible size.
            windows[i]->showNormal();
            windows[i]->setGeometry(0, top, area.width(), bottom - top);
        }
    });
    connect(SubTileVertical, &QAction::triggered, this, [this] {
        // Side by side: full height, equal widths.
        const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
        const QSize area = m_mdiArea->viewport()->size();
        for (int i = 0; i < windows.size(); ++i) {
            // A width of 1000 with 3 windows gives left edges at 0, 333 and 666, and widths of
            // 333, 333 and 334.
            const int left = area.width() * i / windows.size();
            const int right = area.width() * (i + 1) / windows.size();
            windows[i]->showNormal();
            windows[i]->setGeometry(left, 0, right - left, area.height());
        }
    });
}

void Mdimain::readPosition()
{
    // Read only, never written. A value that is no number keeps that coordinate.
    SettingsStore settings;
    settings.beginGroup(QStringLiteral("Settings"));
    // The default when no key can be read is 1000, 1000, 6500, 6500 twips, which at 96 dpi is
    // about 67, 67, 433, 433 px.
    QRect geometry = Layout::rect(1000, 1000, 6500, 6500);
    const auto read = [&settings](const char* key, auto apply) {
        bool ok = false;
        // Each value is read as text and parsed as a float, so "1234.6" is accepted and rounded to
        // 1235 twips before conversion.
        const float twips = settings.value(QLatin1String(key), QString()).toString().toFloat(&ok);
        // Values outside ±1e6 are dropped along with unparsable ones, which keeps qRound and the
        // pixel conversion within int range.
        if (ok && twips > -1e6f && twips < 1e6f)
            apply(Layout::px(qRound(twips)));
    };
    // moveLeft and moveTop keep the width and height, and setWidth and setHeight keep the left and
    // top edges, so each of the four reads is independent of the others.
    read("MainLeft", [&geometry](int v) { geometry.moveLeft(v); });
    read("MainTop", [&geometry](int v) { geometry.moveTop(v); });
    // Width and height are at least one pixel: a zero or negative stored size gives a side of 1
    // pixel.
    read("MainWidth", [&geometry](int v) { geometry.setWidth(qMax(v, 1)); });
    read("MainHeight", [&geometry](int v) { geometry.setHeight(qMax(v, 1)); });
    // The geometry is the window's restored state; it starts maximised.
    setGeometry(geometry);
}

void Mdimain::createStatusBar()
{
    m_statusPanel = new QLabel(QStringLiteral("Status"));
    // The notices carry unit names from the settings file: shown as text, never as markup.
    m_statusPanel->setTextFormat(Qt::PlainText);
    m_portPanel = new QLabel(QStringLiteral(" Not Connect "));
    m_portPanel->setObjectName(QStringLiteral("MyKey"));
    m_datePanel = new QLabel;
    m_timePanel = new QLabel;
    // All four panels are sunken and fixed to their text's width; the notice panel alone is then
    // switched to Expanding and added with stretch 1, so it takes the spare width.
    for (QLabel* panel : {m_statusPanel, m_portPanel, m_datePanel, m_timePanel}) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    m_statusPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    statusBar()->addWidget(m_statusPanel, 1);
    statusBar()->addWidget(m_portPanel);
    // Date and time are permanent widgets, so they stay at the right and a temporary status bar
    // message never covers them.
    statusBar()->addPermanentWidget(m_datePanel);
    statusBar()->addPermanentWidget(m_timePanel);
    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this, &Mdimain::updateClockPanels);
    m_clockTimer->start(1000);
    updateClockPanels();
}

void Mdimain::updateClockPanels()
{
    const QDateTime now = QDateTime::currentDateTime();
    // A day-first date and a 24-hour time, both zero-padded.
    m_datePanel->setText(now.date().toString(QStringLiteral("dd/MM/yyyy")));
    m_timePanel->setText(now.time().toString(QStringLiteral("HH:mm:ss")));
}

void Mdimain::setPortPanelText(const QString& text)
{
    m_portPanel->setText(text); // the fixed size policy fits the panel to its text
}

void Mdimain::setNoticeText(const QString& text, bool alarm)
{
    // With nothing to tell, the first panel keeps its own caption.
    m_statusPanel->setText(text.isEmpty() ? QStringLiteral("Status") : text);
    // An alarm paints the panel white on blue; any other call clears the style sheet back to the
    // default look.
    m_statusPanel->setStyleSheet(alarm ? QStringLiteral("QLabel { background: rgb(0, 0, 255); "
                                                        "color: white; }")
                                       : QString());
}

QString Mdimain::portPanelText() const
{
    return m_portPanel->text();
}

QStringList Mdimain::statusPanelTexts() const
{
    // In status bar order: notice, port, date, time.
    return {m_statusPanel->text(), m_portPanel->text(), m_datePanel->text(), m_timePanel->text()};
}

void Mdimain::addDocument(frmDocument* document)
{
    QMdiSubWindow* window = m_mdiArea->addSubWindow(document);
    // The sub-window, and the document it holds, are deleted when the sub-window is closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Placed before it is shown, so the window appears at its final place; documentAdded goes out
    // only after the window is active.
    placeNewWindow(window);
    window->showNormal();
    m_mdiArea->setActiveSubWindow(window);
    emit documentAdded(document);
}

void Mdimain::placeNewWindow(QMdiSubWindow* window)
{
    // A classic MDI child: three quarters of the workspace, one title bar down
    // and right of the newest window, and back to the corner when it would not
    // fit, so its title bar and close box are never outside the workspace.
    const QRect area(QPoint(0, 0), m_mdiArea->viewport()->size());
    const QSize size(area.width() * 3 / 4, area.height() * 3 / 4);
    const int step = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    QPoint place(0, 0);
    // Walks back from the newest window, taking the first one that is visible and neither
    // minimised nor maximised; the new window itself is skipped, since addSubWindow has already
    // listed it.
    const QList<QMdiSubWindow*> older = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
        if (*it != window && (*it)->isVisible() && !(*it)->isMinimized() &&
            !(*it)->isMaximized()) {
            place = (*it)->pos() + QPoint(step, step);
            break;
        }
    }
    // Example: a viewport of 800x600 gives a size of 600x450. If the newest placeable window is at
    // (190, 140) and the title bar is 22 high, the new place (212, 162) would reach x 811, beyond
    // 799, so the window goes back to (0, 0).
    if (!area.contains(QRect(place, size)))
        place = QPoint(0, 0);
    window->setGeometry(QRect(place, size));
}

void Mdimain::updateWindowList()
{
    // The previous entries, separators included, are deleted before the list is rebuilt; the
    // arrange entries stay.
    for (QAction* action : m_windowEntries)
        delete action;
    m_windowEntries.clear();
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
    if (!windows.isEmpty())
        m_windowEntries << Subwindows->addSeparator();
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* window = windows[i];
        const QString title = window->widget()->windowTitle();
        QAction* entry = Subwindows->addAction(
            i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title) : title);
        entry->setCheckable(true);
        entry->setChecked(window == m_mdiArea->activeSubWindow());
        connect(entry, &QAction::triggered, this,
                [this, window = QPointer<QMdiSubWindow>(window)] {
                    if (window)
                        m_mdiArea->setActiveSubWindow(window);
                });
        m_windowEntries << entry;
    }
    // Owned top-level windows follow the documents, under a separator of their own.
    addOwnedWindowEntries();
}

void Mdimain::addOwnedWindowEntries()
{
    // The top-level windows this window owns (status panel, health, bus
    // monitor, maintenance windows), so one behind another is found again.
    QList<QWidget*> owned;
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Only visible, titled top-level child widgets count; menus are excluded, since a popup
        // menu is a top-level widget too.
        if (widget && widget->isWindow() && widget->isVisible() &&
            !widget->windowTitle().isEmpty() && !qobject_cast<QMenu*>(widget))
            owned << widget;
    }
    if (owned.isEmpty())
        return;
    m_windowEntries << Subwindows->addSeparator();
    for (QWidget* window : owned) {
        QAction* entry = Subwindows->addAction(window->windowTitle());
        // No this is captured: the entry only raises and activates its window, if that window
        // still exists.
        connect(entry, &QAction::triggered, this, [window = QPointer<QWidget>(window)] {
            if (!window)
                return;
            window->raise();
            window->activateWindow();
        });
        m_windowEntries << entry;
    }
}

frmDocument* Mdimain::activeDocument() const
{
    QMdiSubWindow* window = m_mdiArea->activeSubWindow();
    // Null when no sub-window is active, or when the active one holds something other than a
    // frmDocument.
    return window ? qobject_cast<frmDocument*>(window->widget()) : nullptr;
}

QList<frmDocument*> Mdimain::documents() const
{
    QList<frmDocument*> result;
    // Sub-windows that hold no document are skipped; the order is the MDI area's default list
    // order.
    for (QMdiSubWindow* window : m_mdiArea->subWindowList())
        if (auto* document = qobject_cast<frmDocument*>(window->widget()))
            result << document;
    return result;
}

void Mdimain::copy()
{
    if (frmDocument* document = activeDocument())
        QApplication::clipboard()->setText(document->Text->selectedText());
}

void Mdimain::cut()
{
    frmDocument* document = activeDocument();
    if (!document)
        return;
    // Copy puts the selection on the clipboard before removeSelectedText takes it out of the text,
    // so this order matters.
    copy();
    document->Text->removeSelectedText();
}

void Mdimain::paste()
{
    // The box is locked against the keyboard only; the program may still edit it.
    // No text on the clipboard replaces the selection with nothing.
    if (frmDocument* document = activeDocument())
        document->Text->insertText(QApplication::clipboard()->text());
}

void Mdimain::raiseToFront()
{
    // A hidden main window is shown maximised, its starting state, before raise and
    // activateWindow.
    if (!isVisible())
        showMaximized();
    raise();
    activateWindow();
}

void Mdimain::closeEvent(QCloseEvent* event)
{
    // The child windows close first, each with its own closing handling; they
    // stay closed whatever the answer.
    m_mdiArea->closeAllSubWindows();
    // The close itself is always ignored: the window goes away only through whatever acts on
    // exitRequested.
    event->ignore();
    if (m_prompter.askYesNo(Edition::brand(m_edition), QStringLiteral("Do you want to exit ? "),
                            Prompter::Icon::Question))
        emit exitRequested();
}
