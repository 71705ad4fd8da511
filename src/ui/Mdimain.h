#pragma once

#include "frmDocument.h"
#include "link/EditionProfile.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class Prompter;

// The main window: a multiple-document frame for the text windows, the menu
// bar with every command, and the status bar. The commands that belong to
// other windows are forwarded through the menu actions; the edit and window
// arrangement commands are handled here.
class Mdimain : public QMainWindow {
    Q_OBJECT
public:
    Mdimain(EditionProfile edition, Prompter& prompter, QWidget* parent = nullptr);

    // Menus and their entries, by the names the program uses.
    QMenu* MenuFile;
    QAction* subOpen;
    QAction* SubPrint;
    QAction* SubExit;
    QMenu* SubEdit;
    QAction* subCut;
    QAction* subCopy;
    QAction* SubPaste;
    // Find in the active text window (Ctrl+F, F3, Shift+F3).
    QAction* subFind;
    QAction* subFindNext;
    QAction* subFindPrevious;
    QMenu* SubView;
    QAction* SubViewStatus;
    QAction* SubHealth;
    QAction* SubBaudRate;
    QAction* subPorts;
    QAction* subSetID;
    QAction* subSetTD;
    QAction* subKeyborad;
    QAction* subBusMonitor;
    QAction* SubAlarms;
    // The site history's search on the board's page (hidden without its address).
    QAction* subSearchHistory;
    QMenu* Subwindows;
    QAction* SubCascade;
    QAction* SubTileHorizontal;
    QAction* SubTileVertical;
    QMenu* SubHelp;
    QAction* SubAboutt;

    QMdiArea* mdiArea() const { return m_mdiArea; }
    // Shows the window as a child of the main window.
    void addDocument(frmDocument* document);
    // The text window that has the focus among the children, if any.
    frmDocument* activeDocument() const;
    QList<frmDocument*> documents() const;

    // The second panel of the status bar.
    void setPortPanelText(const QString& text);
    QString portPanelText() const;
    // The first panel: what the operator must know about the bus (an alarm in
    // the alarm colour, a lost port, a log that cannot be written, paused polling).
    void setNoticeText(const QString& text, bool alarm);
    QStringList statusPanelTexts() const;

    void cut();
    void copy();
    void paste();

    // Brings the window to the front.
    void raiseToFront();

signals:
    // The program ends at once: Exit, or Yes to the exit question.
    void exitRequested();
    // A text window has been shown inside the main window.
    void documentAdded(frmDocument* document);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenus();
    void createStatusBar();
    void readPosition();
    void updateClockPanels();
    void placeNewWindow(QMdiSubWindow* window);
    void updateWindowList();
    void addOwnedWindowEntries();

    EditionProfile m_edition;
    Prompter& m_prompter;
    QMdiArea* m_mdiArea;
    QLabel* m_statusPanel;
    QLabel* m_portPanel;
    QLabel* m_datePanel;
    QLabel* m_timePanel;
    QTimer* m_clockTimer;
    // The Windows menu's entries for the open text windows, made anew each time it opens.
    QList<QAction*> m_windowEntries;
};
