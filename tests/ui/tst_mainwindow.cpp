/*
 * Exercises the console's main MDI window through ConsoleFixture. It covers the menu table, how
 * each edition renames and hides entries, status panels, window position read from settings, exit
 * and close prompts, the Cut/Copy/Paste commands, sub-window placement and the Windows menu. Each
 * slot builds its own fixture and so starts from a fresh console. Some slots first call start or
 * startAndConnect so the settings window's OK has run. initTestCase must run first, because it
 * points the fixture at the temporary directory. Bus-side state such as the clock, console state
 * and scheduler timers is reached only through onBus and fromBus, never read directly from the
 * test thread. Data-driven slots take their rows from the matching _data table through QFETCH.
 */
#include "support/ConsoleFixture.h"

#include "monitor/DailyLog.h"
#include "monitor/PollScheduler.h"
#include "ui/Layout.h"
#include "ui/Mdimain.h"
#include "ui/frmHealth.h"
#include "ui/TextLogView.h"
#include "ui/frmDocument.h"
#include "ui/MaintenanceWindows.h"
#include "ui/MonitorWindows.h"
#include "ui/StatusPanel.h"
#include "ui/frmLogo.h"
#include "ui/frmSetTD.h"
#include "ui/frmSetting.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyle>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include "link/SettingsStore.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The main window: menus, status bar, position, edit commands and exit.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void menuTable_data();
    void menuTable();
    void editionRenamesAndHides_data();
    void editionRenamesAndHides();
    void statusBarPanels();
    void creationMakesLogFolders();
    void positionFromSettings_data();
    void positionFromSettings();
    void exitEndsWithoutQuestion();
    void closingAsks_data();
    void closingAsks();
    void editCommands();
    void pasteWithEmptyClipboardDeletesSelection();
    void editWithoutChildDoesNothing();
    void pasteIsCtrlPNotCtrlV();
    void pasteBringsCaretIntoView();
    void newWindowsOpenInsideWorkspace_data();
    void newWindowsOpenInsideWorkspace();
    void cascadeKeepsWindowsReadable();
    void windowsMenuListsOpenWindows();
    void topLevelWindowsStayAboveMain();

private:
    // Lives as long as the test object, so the directory handed to ConsoleFixture::isolate stays
    // on disk for every slot and is removed when the run ends.
    QTemporaryDir m_dir;
};

void TestMainWindow::initTestCase()
{
    // Without a valid directory, isolate would point settings and logs at a path that does not
    // exist, so the run stops here.
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestMainWindow::menuTable_data()
{
    QTest::addColumn<QString>("menu");
    // Each entry splits on '|' into three fields. For example "&Find...|Ctrl+F|1" gives caption,
    // shortcut and "1", and "||1" gives two empty fields, which marks a separator.
    QTest::addColumn<QStringList>("entries"); // caption|shortcut|visible in the full edition
    QTest::newRow("File") << "&File"
                          << QStringList{"&Open...||1", "&Print...||1", "||1", "E&xit||1"};
    QTest::newRow("Edit") << "&Edit"
                          << QStringList{"Cu&t|Ctrl+X|1", "&Copy|Ctrl+C|1", "&Paste|Ctrl+P|1", "||1",
                                         "&Find...|Ctrl+F|1", "Find &Next|F3|1",
                                         "Find Pre&vious|Shift+F3|1"};
    // The two entries ending in 0 exist in the menu but must be hidden even in the full edition;
    // the loop below checks their visibility like any other entry.
    QTest::newRow("Control") << "Con&trol"
                             << QStringList{"Vie&w Status||1", "&Setting Baudrate||1",
                                            "Setting &Unit ID||0", "Set Time / Date||1",
                                            "&Remote Keyborad||1", "||1", "Unit &Health||1",
                                            "&Ports...||1", "&Bus Monitor||1", "&Alarms||1",
                                            "Search &History...||0"};
    QTest::newRow("Windows") << "&Windows"
                             << QStringList{"&Cascade||1", "Tile &Horizontal||1",
                                            "Tile &Vertical||1"};
    QTest::newRow("Help") << "&Help" << QStringList{"&About ||1"};
}

void TestMainWindow::menuTable()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    ConsoleFixture f;
    Mdimain* main = f.console.mainWindow();

    QMenu* found = nullptr;
    // Top-level entries are matched by their caption, ampersand included. If none matches, found
    // stays null and QVERIFY2 reports the missing menu by name.
    for (QAction* action : main->menuBar()->actions())
        if (action->text() == menu)
            found = action->menu();
    QVERIFY2(found, qPrintable(menu));
    const QList<QAction*> actions = found->actions();
    // Comparing the counts first keeps actions[i] in range below and makes a missing or extra
    // entry fail.
    QCOMPARE(actions.size(), entries.size());
    for (int i = 0; i < actions.size(); ++i) {
        const QStringList expected = entries[i].split(QLatin1Char('|'));
        // A separator has no caption, so its shortcut and visibility fields are not checked.
        if (expected[0].isEmpty()) {
            QVERIFY(actions[i]->isSeparator());
            continue;
        }
        QCOMPARE(actions[i]->text(), expected[0]);
        // An action without a shortcut gives an empty string here, which matches the empty middle
        // field of entries such as "&Open...||1".
        QCOMPARE(actions[i]->shortcut().toString(), expected[1]);
        // Only the exact text "1" expects the action to be visible; any other value expects it
        // hidden.
        QCOMPARE(actions[i]->isVisible(), expected[2] == QLatin1String("1"));
    }
}

void TestMainWindow::editionRenamesAndHides_data()
{
    QTest::addColumn<EditionProfile>("edition");
    QTest::addColumn<QString>("mainCaption");
    QTest::addColumn<QString>("aboutCaption");
    QTest::addColumn<QStringList>("controlEntries");
    // Only the visible Control actions are listed, in menu order. The empty string is the
    // separator, whose text is empty. The reduced row also drops "Set Time / Date" and "&Remote
    // Keyborad".
    QTest::newRow("full") << EditionProfile::Full << "Zelmora Application" << "Zelmora V2.3"
                          << QStringList{"Vie&w Status", "&Setting Baudrate", "Set Time / Date",
                                         "&Remote Keyborad", "", "Unit &Health", "&Ports...",
                                         "&Bus Monitor", "&Alarms"};
    // The original entries first and in their order, then the console's own.
    QTest::newRow("reduced") << EditionProfile::Reduced << "Tavrix Application" << "Tavrix V2.3"
                             << QStringList{"Vie&w Status", "&Setting Baudrate", "",
                                            "Unit &Health", "&Ports...", "&Bus Monitor",
                                            "&Alarms"};
}

void TestMainWindow::editionRenamesAndHides()
{
    QFETCH(EditionProfile, edition);
    QFETCH(QString, mainCaption);
    QFETCH(QString, aboutCaption);
    QFETCH(QStringList, controlEntries);
    ConsoleFixture f(edition);
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();

    QCOMPARE(main->windowTitle(), mainCaption);
    QStringList visible;
    // SubView carries the Control menu's actions, as the lists in the data table show. Actions
    // hidden for the edition, or always hidden, are skipped, so the comparison checks both order
    // and hiding.
    for (QAction* action : main->SubView->actions())
        if (action->isVisible())
            visible << action->text();
    QCOMPARE(visible, controlEntries);

    main->SubAboutt->trigger();
    QVERIFY(f.console.logoWindow()->isVisible());
    QCOMPARE(f.console.logoWindow()->windowTitle(), aboutCaption);
    // Closing frees the window; the next "&About ..." makes and shows a new
    // one, with the edition's caption again.
    QPointer<frmLogo> first = f.console.logoWindow();
    first->close();
    QTRY_VERIFY(first.isNull());
    // After the close the accessor reports no window, so the second About below has to make a new
    // one, and that one must carry the edition's caption again.
    QVERIFY(!f.console.existingLogoWindow());
    main->SubAboutt->trigger();
    QVERIFY(f.console.existingLogoWindow());
    QVERIFY(f.console.existingLogoWindow()->isVisible());
    QCOMPARE(f.console.existingLogoWindow()->windowTitle(), aboutCaption);
}

void TestMainWindow::statusBarPanels()
{
    ConsoleFixture f;
    f.console.start();
    // Only start is called, not connect, so the port panel still reads " Not Connect ". The last
    // two panels are only checked for being non-empty, because their text is not fixed here.
    QStringList panels = f.console.mainWindow()->statusPanelTexts();
    QCOMPARE(panels.size(), 4);
    QCOMPARE(panels[0], QStringLiteral("Status"));
    QCOMPARE(panels[1], QStringLiteral(" Not Connect "));
    QVERIFY(!panels[2].isEmpty());
    QVERIFY(!panels[3].isEmpty());
    // Pressing OK on the default entry opens COM1, after which panel 1 names the port and its
    // settings. settle lets the queued work finish before the panel is read again.
    f.console.settingsWindow()->cmbOK_SR->click();
    f.settle();
    QCOMPARE(f.console.mainWindow()->statusPanelTexts()[1], QStringLiteral("Com 1 : 19200,n,8,1 "));
}

void TestMainWindow::creationMakesLogFolders()
{
    ConsoleFixture f;
    // The clock is set on the bus side before the main window exists, so the log date and folder
    // come from that set time. The expected string shows the month-day-year form.
    f.onBus([&] { f.clock.current = QDateTime(QDate(2024, 1, 31), QTime(23, 0)); });
    // Called only for its side effect: making the main window creates the day's log folder and
    // arms the watchdog and poll timers, without start being called.
    f.console.mainWindow();
    f.settle();
    QCOMPARE(f.fromBus([&] { return f.console.state().logDate; }), QByteArray("01-31-2024"));
    QVERIFY(QDir(DailyLog::logRoot() + QStringLiteral("/01-31-2024")).exists());
    QVERIFY(f.fromBus([&] { return f.console.scheduler().watchdogTimer().isActive(); }));
    QVERIFY(f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
}

void TestMainWindow::positionFromSettings_data()
{
    // "-" leaves a key out of the store entirely; any other text, even empty, is stored as it is.
    QTest::addColumn<QStringList>("stored"); // MainLeft, MainTop, MainWidth, MainHeight; "-" = absent
    QTest::addColumn<QRect>("twips");
    // With all four keys absent, the window takes the default of 1000, 1000, 6500, 6500 twips.
    QTest::newRow("defaults") << QStringList{"-", "-", "-", "-"} << QRect(1000, 1000, 6500, 6500);
    QTest::newRow("stored") << QStringList{"1500", "3000", "9000", "6000"}
                            << QRect(1500, 3000, 9000, 6000);
    // Traced from the expected rect: "abc" and "" keep their defaults of 1000 and 6500, "2250.5"
    // gives 2250 because the fraction is dropped, and "7500" is taken as it is.
    QTest::newRow("not a number keeps the default")
        << QStringList{"abc", "2250.5", "", "7500"} << QRect(1000, 2250, 6500, 7500);
}

void TestMainWindow::positionFromSettings()
{
    QFETCH(QStringList, stored);
    QFETCH(QRect, twips);
    {
        SettingsStore settings;
        // Clearing the whole group first keeps values written by an earlier row from leaking into
        // this one.
        settings.remove(QStringLiteral("Settings"));
        const char* keys[] = {"MainLeft", "MainTop", "MainWidth", "MainHeight"};
        for (int i = 0; i < 4; ++i)
            if (stored[i] != QLatin1String("-"))
                settings.setValue(QStringLiteral("Settings/") + QLatin1String(keys[i]), stored[i]);
    }
    ConsoleFixture f;
    const QRect geometry = f.console.mainWindow()->geometry();
    // Layout::px converts twips to pixels. Each edge is compared on its own so a failure names the
    // value that differs.
    QCOMPARE(geometry.left(), Layout::px(twips.left()));
    QCOMPARE(geometry.top(), Layout::px(twips.top()));
    QCOMPARE(geometry.width(), Layout::px(twips.width()));
    QCOMPARE(geometry.height(), Layout::px(twips.height()));
    // Removes the keys again so later slots see the default position.
    SettingsStore().remove(QStringLiteral("Settings"));
}

void TestMainWindow::exitEndsWithoutQuestion()
{
    ConsoleFixture f;
    f.startAndConnect();
    // The spy must exist before the trigger, or the signal would be missed.
    QSignalSpy exits(&f.console, &Console::exitRequested);
    f.console.mainWindow()->SubExit->trigger();
    QCOMPARE(exits.count(), 1);
    // An empty prompt list shows that Exit ends without asking.
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestMainWindow::closingAsks_data()
{
    QTest::addColumn<EditionProfile>("edition");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("title");
    QTest::newRow("full, Yes") << EditionProfile::Full << true << "Zelmora";
    QTest::newRow("reduced, No") << EditionProfile::Reduced << false << "Tavrix";
}

void TestMainWindow::closingAsks()
{
    QFETCH(EditionProfile, edition);
    QFETCH(bool, answer);
    QFETCH(QString, title);
    ConsoleFixture f(edition);
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    // Two open documents give the close something to close before it asks.
    main->addDocument(new frmDocument);
    main->addDocument(new frmDocument);
    QSignalSpy exits(&f.console, &Console::exitRequested);
    // The queued answer is consumed by the single prompt the close raises.
    f.prompter.answers << answer;

    main->close();

    QCOMPARE(f.prompter.prompts.size(), 1);
    QCOMPARE(f.prompter.prompts[0].title, title);
    QCOMPARE(f.prompter.prompts[0].text, QStringLiteral("Do you want to exit ? "));
    QCOMPARE(f.prompter.prompts[0].icon, Prompter::Icon::Question);
    // Yes requests exit once; No requests nothing.
    QCOMPARE(exits.count(), answer ? 1 : 0);
    // The children closed first and stay closed; with No the window and polling go on.
    QTRY_COMPARE(main->mdiArea()->subWindowList().size(), 0);
    if (!answer) {
        QVERIFY(main->isVisible());
        QVERIFY(f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
    }
}

void TestMainWindow::editCommands()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    auto* document = new frmDocument;
    main->addDocument(document);
    document->appendLine("alpha beta");
    document->appendLine("gamma");
    // The edit commands act on the active document, so it must be the one just added.
    QCOMPARE(main->activeDocument(), document);

    // Select "beta" and copy it.
    document->Text->setSelection(6, 10);
    // In "alpha beta", "alpha " fills positions 0 to 5, so the range 6 to 10 (end exclusive)
    // selects "beta".
    main->subCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta"));

    // Cut removes it from the window only.
    main->subCut->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta"));
    // Only the word goes, so the space before it stays and the line begins "alpha " followed by
    // the newline.
    QVERIFY(document->Text->toPlainText().startsWith(QStringLiteral("alpha \n")));

    // Paste at the caret works although the box is locked against typing.
    QApplication::clipboard()->setText(QStringLiteral("BETA"));
    // After the cut the caret sits at position 6, so "BETA" lands where "beta" was.
    main->SubPaste->trigger();
    QVERIFY(document->Text->toPlainText().startsWith(QStringLiteral("alpha BETA\n")));

    // A line arriving afterwards still goes to the very end.
    document->appendLine("delta");
    // appendLine ends each line with '\n' and writes after "gamma" whatever the caret position.
    QVERIFY(document->Text->toPlainText().endsWith(QStringLiteral("gamma\ndelta\n")));
}

void TestMainWindow::pasteWithEmptyClipboardDeletesSelection()
{
    ConsoleFixture f;
    Mdimain* main = f.console.mainWindow();
    auto* document = new frmDocument;
    main->addDocument(document);
    document->appendLine("keep drop");
    // Positions 4 to 9 of "keep drop" cover " drop", including the leading space.
    document->Text->setSelection(4, 9);
    QApplication::clipboard()->clear();
    main->SubPaste->trigger();
    // An empty clipboard still replaces the selection, with nothing, leaving "keep\n".
    QCOMPARE(document->Text->toPlainText(), QStringLiteral("keep\n"));
}

void TestMainWindow::editWithoutChildDoesNothing()
{
    ConsoleFixture f;
    Mdimain* main = f.console.mainWindow();
    // With no document open, all three commands must do nothing. A working Cut or Copy would
    // overwrite this text.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    main->subCut->trigger();
    main->subCopy->trigger();
    main->SubPaste->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
}

void TestMainWindow::pasteIsCtrlPNotCtrlV()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    auto* document = new frmDocument;
    main->addDocument(document);
    document->appendLine("line");
    main->activateWindow();
    // Key clicks only reach the text box once the main window is active, so the test waits for
    // that before sending keys.
    QVERIFY(QTest::qWaitForWindowActive(main));
    document->Text->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    QTest::keyClick(document->Text, Qt::Key_V, Qt::ControlModifier);
    // Ctrl+V is not the paste key here, so the text stays "line\n".
    QCOMPARE(document->Text->toPlainText(), QStringLiteral("line\n"));

    QTest::keyClick(document->Text, Qt::Key_P, Qt::ControlModifier);
    // Ctrl+P pastes at the caret, which appendLine left after the final newline.
    QCOMPARE(document->Text->toPlainText(), QStringLiteral("line\npasted"));
}

void TestMainWindow::pasteBringsCaretIntoView()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->resize(900, 650);
    auto* document = new frmDocument;
    main->addDocument(document);
    // 200 lines make the document far taller than the view.
    for (int i = 0; i < 200; ++i)
        document->appendLine("line " + QByteArray::number(i));
    document->Text->setCursorPosition(0); // the user went back to the top
    QCOMPARE(document->Text->firstVisibleLine(), 0);

    document->Text->setCursorPosition(document->Text->toPlainText().size());
    // Sending the caret to the end and back to position 0 makes the paste insert at the very top,
    // whatever scrolling the jump left behind.
    document->Text->setCursorPosition(0);
    QStringList pasted;
    for (int i = 0; i < 60; ++i)
        pasted << QStringLiteral("pasted %1").arg(i);
    QApplication::clipboard()->setText(pasted.join(QLatin1Char('\n')));
    main->SubPaste->trigger();

    // The caret ends after the pasted text, 59 lines down, and is on screen.
    const int caretLine = document->Text->lines().lineOfPosition(document->Text->cursorPosition());
    QCOMPARE(caretLine, 59);
    // Rows on screen are the viewport height divided by the line spacing. For example, 400 px at
    // 16 px per line gives 25 rows.
    const int rowsShown = document->Text->viewport()->height() /
                          QFontMetrics(document->Text->font()).lineSpacing();
    QVERIFY(rowsShown < 59);
    // The caret line must lie within the visible range from firstVisibleLine up to, but not
    // including, firstVisibleLine plus rowsShown.
    QVERIFY(document->Text->firstVisibleLine() <= caretLine);
    QVERIFY(caretLine < document->Text->firstVisibleLine() + rowsShown);
}

void TestMainWindow::newWindowsOpenInsideWorkspace_data()
{
    QTest::addColumn<QSize>("mainSize");
    QTest::newRow("wide") << QSize(1400, 900);
    QTest::newRow("small") << QSize(640, 480);
}

void TestMainWindow::newWindowsOpenInsideWorkspace()
{
    QFETCH(QSize, mainSize);
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    // showNormal makes the resize take effect on a window that may be maximised.
    main->showNormal();
    main->resize(mainSize);
    // qWait(0) processes pending events, so the viewport has its new size before it is read.
    QTest::qWait(0);
    // Sub-window geometry is in viewport coordinates, so the area starts at the origin.
    const QRect area(QPoint(0, 0), main->mdiArea()->viewport()->size());

    QPoint previous(-1, -1);
    int cascaded = 0;
    for (int i = 0; i < 8; ++i) {
        auto* document = new frmDocument;
        main->addDocument(document);
        // In creation order, the last sub-window is the one just added.
        QMdiSubWindow* window = main->mdiArea()->subWindowList(QMdiArea::CreationOrder).last();
        QVERIFY2(area.contains(window->geometry()),
                 qPrintable(QStringLiteral("window %1 at %2,%3 %4x%5").arg(i)
                                .arg(window->x()).arg(window->y())
                                .arg(window->width()).arg(window->height())));
        QVERIFY(window->width() >= area.width() / 2);
        // One title bar down and right of the window before, or back in the corner.
        const int step = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        // previous starts at (-1,-1). Unless the step is 1, the first window therefore cannot
        // count as a step and must sit at the origin; each later one either steps by (step, step)
        // or wraps back to the corner.
        if (window->pos() == previous + QPoint(step, step))
            ++cascaded;
        else
            QCOMPARE(window->pos(), QPoint(0, 0));
        previous = window->pos();
    }
    QVERIFY(cascaded >= 1); // each new window steps down and right of the one before
}

void TestMainWindow::cascadeKeepsWindowsReadable()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->showNormal();
    main->resize(1200, 800);
    for (int i = 0; i < 5; ++i)
        main->addDocument(new frmDocument);
    // Cascade arranges all five documents. Each one's content must then be taller than ten lines
    // of its font and wider than 300 px.
    main->SubCascade->trigger();
    for (QMdiSubWindow* window : main->mdiArea()->subWindowList()) {
        // Far more than a title bar: a screenful of text lines.
        QVERIFY2(window->widget()->height() > 10 * QFontMetrics(window->widget()->font()).height(),
                 qPrintable(QString::number(window->height())));
        QVERIFY(window->widget()->width() > 300);
    }
}

void TestMainWindow::windowsMenuListsOpenWindows()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    auto* first = new frmDocument;
    // One title of each kind, so the numbered menu text can be checked for both.
    first->setWindowTitle(QStringLiteral("Address 05"));
    main->addDocument(first);
    auto* second = new frmDocument;
    second->setWindowTitle(QStringLiteral("/tmp/a.txt"));
    main->addDocument(second);

    // Emitting aboutToShow makes the menu rebuild its list, as opening it would.
    emit main->Subwindows->aboutToShow();
    QList<QAction*> actions = main->Subwindows->actions();
    // Three arrangement entries, a separator, then one entry per document, numbered in the order
    // the documents were added. The last one added is active and so is checked.
    QCOMPARE(actions.size(), 3 + 1 + 2);
    QVERIFY(actions[3]->isSeparator());
    QCOMPARE(actions[4]->text(), QStringLiteral("&1 Address 05"));
    QCOMPARE(actions[5]->text(), QStringLiteral("&2 /tmp/a.txt"));
    QVERIFY(!actions[4]->isChecked());
    QVERIFY(actions[5]->isChecked());

    // Triggering an entry activates its document.
    actions[4]->trigger();
    QCOMPARE(main->activeDocument(), first);
    // Shown again: one entry per window, the active one checked.
    emit main->Subwindows->aboutToShow();
    actions = main->Subwindows->actions();
    QCOMPARE(actions.size(), 6);
    QVERIFY(actions[4]->isChecked());

    // The document's parent widget is its MDI sub-window, so this closes the whole sub-window.
    first->parentWidget()->close(); // its close box
    // QTRY_COMPARE waits until the closed document leaves the list.
    QTRY_COMPARE(main->documents().size(), 1);
    emit main->Subwindows->aboutToShow();
    // One document is left: three arrangement entries, the separator and one entry.
    QCOMPARE(main->Subwindows->actions().size(), 3 + 1 + 1);
}

void TestMainWindow::topLevelWindowsStayAboveMain()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    // Opens the status panel, About, the time and date window and Unit Health, so each kind of
    // top-level window exists for the checks below.
    main->SubViewStatus->trigger();
    main->SubAboutt->trigger();
    main->subSetTD->trigger();
    main->SubHealth->trigger();
    f.settle();
    const QList<QWidget*> windows{f.console.settingsWindow(),
                                  f.console.monitorWindows().currentPanel(),
                                  f.console.logoWindow(),
                                  f.console.maintenanceWindows().existingClockWindow(),
                                  f.console.monitorWindows().existingHealthWindow()};
    for (QWidget* window : windows) {
        // Each of these windows must exist; the existing* accessors can return null.
        QVERIFY(window);
        // Windows of their own, owned by the main window, with the console's icon.
        QVERIFY2(window->isWindow(), window->metaObject()->className());
        QVERIFY2(window->parentWidget() == main, window->metaObject()->className());
        // A non-null 32 px pixmap means an icon is set on the window.
        QVERIFY(!window->windowIcon().pixmap(32).isNull());
    }
    QVERIFY(!main->windowIcon().pixmap(32).isNull());
    // Equal cache keys mean the main window uses the application's own icon.
    QCOMPARE(main->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());

    // The shown ones are in the Windows menu, so one behind another is found again.
    emit main->Subwindows->aboutToShow();
    QStringList listed;
    for (QAction* action : main->Subwindows->actions())
        listed << action->text();
    // mid(1) skips the settings window, which OK hid during startAndConnect. Each of the others
    // must be found in the menu by its window title.
    for (QWidget* window : windows.mid(1))
        QVERIFY2(listed.contains(window->windowTitle()), qPrintable(window->windowTitle()));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
