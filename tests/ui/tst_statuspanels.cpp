/*
 * Exercises the console's status panels: the 64- and 32-unit lamp windows, the per-unit text
 * windows their buttons open, and what closing those windows or changing the address range does to
 * them. Each case builds a ConsoleFixture, connects it through the settings window, feeds raw
 * framed replies through receive, and checks lamp colours, button states, captions, the fixture's
 * open-window flags and the day's log file. init clears the journal before every case because
 * records would otherwise carry over between consoles. initTestCase points all consoles at one
 * temporary folder for the run. Pictures are saved only when an environment variable names a
 * folder.
 */
#include "support/ConsoleFixture.h"

#include "link/ControlChars.h"
#include "monitor/DailyLog.h"
#include "ui/Layout.h"
#include "ui/Mdimain.h"
#include "ui/MonitorWindows.h"
#include "ui/StatusLamp.h"
#include "ui/TextLogView.h"
#include "ui/frmDocument.h"
#include "ui/frmSetting.h"
#include "ui/frmStatus.h"
#include "ui/frmStatus32.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>

using namespace ControlChars;

namespace {

// Colours are compared by value; red is the colour every lamp starts with, and the colour a
// freshly built panel shows again.
const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);

// Started and connected with the chosen address range; the main window is shown.
void startConnected(ConsoleFixture& f, bool range64)
{
    // The range option has to be set before OK is clicked, because the click applies the settings;
    // settle lets the queued work finish before the case looks at any window.
    f.console.start();
    f.console.settingsWindow()->Option64->setChecked(range64);
    f.console.settingsWindow()->cmbOK_SR->click();
    f.settle();
}

// Frames one bus reply: SOH, the two-character address, STX, the payload, then ETX; for example
// reply("05", "ok") gives SOH "05" STX "ok" ETX.
QByteArray reply(const QByteArray& address, const QByteArray& payload)
{
    return SOH + address + STX + payload + ETX;
}

// Matches titles exactly and returns null when none matches, so callers can assert both that a
// window is present and that it is absent.
frmDocument* documentCaptioned(Mdimain* main, const QString& caption)
{
    for (frmDocument* document : main->documents())
        if (document->windowTitle() == caption)
            return document;
    return nullptr;
}

// Closes a text window the way its close box does.
void closeDocument(frmDocument* document)
{
    // Closes the hosting MDI sub-window, not the document itself, so the close box's path runs; a
    // refused close fails the calling case.
    QVERIFY(document->parentWidget()->close());
}

} // namespace

// Each private slot is one QTest case; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestStatusPanels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void panelLayout_data();
    void panelLayout();
    void unitWindowOpensLiveAndFreesUnitOnClose();
    void fileWindowClosingTouchesNothing_data();
    void fileWindowClosingTouchesNothing();
    void lampUpdateCreatesPanelHidden();
    void closedPanelComesBackRed();
    void rangeChangeWithUnit40Open_data();
    void rangeChangeWithUnit40Open();
    void linesGoToTheEndWhateverTheCaret();

private:
    void screenshot(QWidget* window, const QString& name);
    // Created once and kept for the whole run; it holds the isolated settings and logs of every
    // case and is removed with the test object.
    QTemporaryDir m_dir;
};

// Each case starts from a day with no records: a console carries over the
// alarms that an earlier case left standing in the journal.
void TestStatusPanels::init()
{
    ConsoleFixture::forgetRecords(m_dir);
}

void TestStatusPanels::initTestCase()
{
    // Without a usable folder, isolate would send every console to a missing location, so the run
    // stops here.
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestStatusPanels::screenshot(QWidget* window, const QString& name)
{
    // TAVRIX_SCREENSHOTS=<folder> keeps pictures of the windows for a look by eye.
    const QString folder = qEnvironmentVariable("TAVRIX_SCREENSHOTS");
    // An unset or empty variable returns at once, so ordinary runs write no pictures.
    if (folder.isEmpty())
        return;
    QVERIFY(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    // On a real X server (xvfb-run) also the screen as it shows the window.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The pause lets the window reach the screen before grabWindow(0) captures the whole root
        // window.
        QTest::qWait(200);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(folder).filePath(name + QStringLiteral("-screen.png"))));
    }
}

void TestStatusPanels::panelLayout_data()
{
    QTest::addColumn<bool>("range64");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("buttonCaptions"); // units 0, 5, last
    QTest::addColumn<QSize>("clientTwips");
    QTest::addColumn<int>("perColumn");
    QTest::addColumn<QPoint>("buttonOrigin");
    QTest::addColumn<int>("columnStep");
    QTest::addColumn<int>("buttonWidth");
    QTest::addColumn<int>("lampLeft");
    // Positions are in twips and turned into pixels by Layout. Rows are 480 twips apart and column
    // c moves columnStep*c to the right. In the 64-unit row, unit 17 is column 1, row 1: its
    // button sits at x 120+1680=1800 and y 120+480=600.
    QTest::newRow("frmStatus") << true << "Status 64 Unit"
                               << QStringList{"Add 00", "Add 05", "Add 63"} << QSize(6360, 7785)
                               << 16 << QPoint(120, 120) << 1680 << 735 << 960;
    QTest::newRow("frmStatus32") << false << "Status 32 Unit"
                                 << QStringList{"Add00", "Add05", "Add31"} << QSize(5385, 4560)
                                 << 8 << QPoint(240, 480) << 1320 << 615 << 960;
}

void TestStatusPanels::panelLayout()
{
    QFETCH(bool, range64);
    QFETCH(QStringList, buttonCaptions);
    QFETCH(QSize, clientTwips);
    QFETCH(int, perColumn);
    QFETCH(QPoint, buttonOrigin);
    QFETCH(int, columnStep);
    QFETCH(int, buttonWidth);
    QFETCH(int, lampLeft);
    ConsoleFixture f;
    startConnected(f, range64);
    // The view-status action shows the panel for the range chosen at start; the other range's
    // panel is never built.
    f.console.mainWindow()->SubViewStatus->trigger();

    MonitorWindows& windows = f.console.monitorWindows();
    StatusPanel* panel = windows.currentPanel();
    QVERIFY(panel->isVisible());
    QVERIFY(range64 ? static_cast<QWidget*>(windows.existingPanel64()) == panel
                    : static_cast<QWidget*>(windows.existingPanel32()) == panel);
    QVERIFY(range64 ? !windows.existingPanel32() : !windows.existingPanel64());
    QTEST(panel->windowTitle(), "caption");
    QCOMPARE(panel->size(), Layout::size(clientTwips.width(), clientTwips.height()));
    // Equal minimum and maximum sizes make the panel fixed, matching the absent minimise and
    // maximise buttons checked below.
    QCOMPARE(panel->minimumSize(), panel->maximumSize());
    const Qt::WindowFlags flags = panel->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    // Both layouts have four columns: 16*4 gives 64 units and 8*4 gives 32.
    const int units = perColumn * 4;
    QCOMPARE(panel->cmbAddress.size(), units);
    QCOMPARE(panel->shpStatus.size(), units);
    QCOMPARE((QStringList{panel->cmbAddress[0]->text(), panel->cmbAddress[5]->text(),
                          panel->cmbAddress[units - 1]->text()}),
             buttonCaptions);
    for (int unit = 0; unit < units; ++unit) {
        // Units fill a column top to bottom before the next one starts; with 8 per column, unit 10
        // lands in column 1, row 2.
        const int column = unit / perColumn, row = unit % perColumn;
        const int top = buttonOrigin.y() + 480 * row;
        QWidget* button = panel->cmbAddress[unit];
        QWidget* lamp = panel->shpStatus[unit];
        const QPoint buttonAt = button->mapTo(panel, QPoint(0, 0));
        const QPoint lampAt = lamp->mapTo(panel, QPoint(0, 0));
        QCOMPARE(QRect(buttonAt, button->size()),
                 Layout::rect(buttonOrigin.x() + columnStep * column, top, buttonWidth, 375));
        QCOMPARE(QRect(lampAt, lamp->size()),
                 Layout::rect(lampLeft + columnStep * column, top, 195, 375));
        QVERIFY(button->isEnabled());
        QCOMPARE(panel->shpStatus[unit]->color(), red);
    }
    if (!range64) {
        auto* frame = static_cast<frmStatus32*>(panel)->Frame;
        QCOMPARE(frame->title(), QStringLiteral("32 Address"));
        QCOMPARE(frame->geometry(), Layout::rect(120, 0, 5175, 4455));
    }

    // Nothing to report, text, an alarm: the three other colours.
    f.receive(reply("01", QByteArray(1, NAK) + 'x') + reply("02", "ok\rx") +
                   reply("03", QByteArray(1, ESC) + "[1aFIRE\rx"));
    // Unit 1 got NAK (yellow), unit 2 a text line (green) and unit 3 an ESC alarm (blue); unit 4
    // got nothing and stays red.
    QCOMPARE(panel->shpStatus[1]->color(), QColor(255, 255, 0));
    QCOMPARE(panel->shpStatus[2]->color(), green);
    QCOMPARE(panel->shpStatus[3]->color(), blue);
    QCOMPARE(panel->shpStatus[4]->color(), red);
    // The data tag names the picture, so each row saves its own file.
    screenshot(panel, QString(QTest::currentDataTag()));
}

void TestStatusPanels::unitWindowOpensLiveAndFreesUnitOnClose()
{
    ConsoleFixture f;
    startConnected(f, true);
    Mdimain* main = f.console.mainWindow();
    main->resize(900, 650); // room for the windows when there is no window manager to maximise
    frmStatus* panel = f.console.monitorWindows().statusPanel64();

    // Clicking a unit's button opens its text window and disables only that button; the fixture's
    // open flag for the unit becomes 1, and two windows can be open at once.
    panel->cmbAddress[5]->click();
    panel->cmbAddress[12]->click();
    frmDocument* window = documentCaptioned(main, QStringLiteral("Address 05"));
    QVERIFY(window);
    QVERIFY(documentCaptioned(main, QStringLiteral("Address 12")));
    QVERIFY(window->isVisible());
    QVERIFY(!panel->cmbAddress[5]->isEnabled());
    QVERIFY(panel->cmbAddress[6]->isEnabled());
    QCOMPARE(f.windowOpen(5), qint16(1));
    QCOMPARE(f.console.monitorWindows().unitWindow(5), window);
    QVERIFY(window->Text->toPlainText().isEmpty());
    // Locked: typing changes nothing.
    QTest::keyClicks(window->Text, QStringLiteral("typed"));
    QTest::keyClick(window->Text, Qt::Key_Return);
    QVERIFY(window->Text->toPlainText().isEmpty());
    // Text windows use a 9.75-point font; the next checks only require every glyph to have the
    // same advance.
    QCOMPARE(window->Text->font().pointSizeF(), 9.75);
    // Fixed width: every glyph has one advance (a family's fixed-pitch flag
    // is not reliable, and which family a machine has is not the point).
    const QFontMetrics metrics(window->Text->font());
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('.')), metrics.horizontalAdvance(QLatin1Char('M')));

    // A reply of unit 05 with a line: into the window and the day's file.
    f.receive(reply("05", "Door 3 open\r\nx") + reply("07", "elsewhere\rx"));
    // Only unit 05 has a window, so the line for 07 shows nowhere here. The window shows CR LF as
    // one break, while the log file keeps the raw CR LF bytes.
    QCOMPARE(window->Text->toPlainText(), QStringLiteral("Door 3 open\n"));
    QFile log(f.console.dailyLog().dayFolder("01-31-2024") + QStringLiteral("/Address05.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("Door 3 open\r\n"));
    QCOMPARE(panel->shpStatus[5]->color(), green);

    // The box follows the window's size, margins 50 / 100 twips; too small keeps it.
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    frame->resize(400, 300);
    // Left margin 50 and top margin 100 twips; width and height are each 100 twips less than the
    // window's.
    const QRect placed(Layout::px(50), Layout::px(100), window->width() - Layout::px(100),
                       window->height() - Layout::px(100));
    QCOMPARE(window->Text->geometry(), placed);
    // A window smaller than the margins allow leaves the box where it was, instead of giving it a
    // negative size.
    window->resize(Layout::px(60), Layout::px(60));
    QCOMPARE(window->Text->geometry(), placed);
    frame->resize(500, 320);
    // Thirty lines fill and scroll the window, so the pictures show a realistic log.
    for (int i = 0; i < 30; ++i)
        f.console.monitorWindows().appendLine(5, "12:00:" + QByteArray::number(10 + i) +
                                                     " Zone " + QByteArray::number(i % 4) +
                                                     " status normal");
    QApplication::processEvents();
    screenshot(main, QStringLiteral("unit-window"));
    screenshot(window, QStringLiteral("unit-window-alone"));

    closeDocument(window);
    // The close completes later, so the case waits until the document is gone, then settles so the
    // panel can react.
    QTRY_VERIFY(!documentCaptioned(main, QStringLiteral("Address 05")));
    f.settle();
    // Closing frees unit 5: its button comes back, its flag drops to 0 and the panel is shown.
    // Unit 12's window is still open, so its button stays disabled.
    QVERIFY(panel->cmbAddress[5]->isEnabled());
    QCOMPARE(f.windowOpen(5), qint16(0));
    QVERIFY(panel->isVisible());
    QVERIFY(!panel->cmbAddress[12]->isEnabled());

    // Later lines go to the log only.
    f.receive(reply("05", "after\rx"));
    QVERIFY(log.seek(0));
    // The log is appended to, so the earlier line stays ahead of the new one.
    QCOMPARE(log.readAll(), QByteArray("Door 3 open\r\nafter\r\n"));
}

void TestStatusPanels::fileWindowClosingTouchesNothing_data()
{
    QTest::addColumn<QString>("caption");
    // Each caption only looks like a unit window's title without being exactly "Address NN", so
    // closing that window must not free unit 0.
    QTest::newRow("path") << "/home/op/.local/share/Tavrix/Logfiles/01-31-2024/Address00.txt";
    QTest::newRow("number followed by more") << "Address 00.txt";
    QTest::newRow("other case") << "address 00";
    QTest::newRow("no blank") << "Address00";
}

void TestStatusPanels::fileWindowClosingTouchesNothing()
{
    QFETCH(QString, caption);
    ConsoleFixture f;
    startConnected(f, true);
    Mdimain* main = f.console.mainWindow();
    frmStatus* panel = f.console.monitorWindows().statusPanel64();
    panel->cmbAddress[0]->click();

    // A plain document added by hand stands for an opened file; only its caption changes from row
    // to row.
    auto* file = new frmDocument;
    file->setWindowTitle(caption);
    main->addDocument(file);
    closeDocument(file);
    f.settle();

    // Unit 0's window is untouched: its flag stays 1, its button stays disabled, and no panel is
    // shown or built for the 32-unit range.
    QCOMPARE(f.windowOpen(0), qint16(1));
    QVERIFY(!panel->cmbAddress[0]->isEnabled());
    QVERIFY(!panel->isVisible());
    QVERIFY(!f.console.monitorWindows().existingPanel32());
}

void TestStatusPanels::lampUpdateCreatesPanelHidden()
{
    ConsoleFixture f;
    startConnected(f, true);
    MonitorWindows& windows = f.console.monitorWindows();
    // Nothing has arrived yet, so no panel exists.
    QVERIFY(!windows.existingPanel64());

    // An alarm for a unit creates the 64-unit panel to hold the lamp but keeps it hidden. Showing
    // it later reuses the same object, with the blue lamp kept.
    f.receive(reply("05", QByteArray(1, ESC) + "[1aFIRE\r\nx"));
    frmStatus* panel = windows.existingPanel64();
    QVERIFY(panel);
    QVERIFY(!panel->isVisible());
    QCOMPARE(panel->shpStatus[5]->color(), blue);
    QCOMPARE(panel->shpStatus[4]->color(), red);

    f.console.mainWindow()->SubViewStatus->trigger();
    QCOMPARE(windows.existingPanel64(), panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->shpStatus[5]->color(), blue);
}

void TestStatusPanels::closedPanelComesBackRed()
{
    ConsoleFixture f;
    startConnected(f, false);
    MonitorWindows& windows = f.console.monitorWindows();
    f.console.mainWindow()->SubViewStatus->trigger();
    frmStatus32* panel = windows.existingPanel32();
    QVERIFY(panel);
    // Unit 3's window is opened; the empty line for unit 4 turns only that lamp green.
    panel->cmbAddress[3]->click();
    f.receive(reply("04", "\rx"));
    QCOMPARE(panel->shpStatus[4]->color(), green);

    QVERIFY(panel->close());
    // Closing destroys the panel, and the deletion is deferred, so the case waits for the pointer
    // to clear.
    QTRY_VERIFY(!windows.existingPanel32());

    f.console.mainWindow()->SubViewStatus->trigger();
    frmStatus32* fresh = windows.existingPanel32();
    QVERIFY(fresh);
    QVERIFY(fresh->isVisible());
    // A rebuilt panel shows every lamp red, since lamp state is not carried over. Button 3 stays
    // disabled because unit 3's window is still open.
    for (int unit = 0; unit < 32; ++unit) {
        QCOMPARE(fresh->shpStatus[unit]->color(), red);
        QCOMPARE(fresh->cmbAddress[unit]->isEnabled(), unit != 3);
    }
}

void TestStatusPanels::rangeChangeWithUnit40Open_data()
{
    QTest::addColumn<bool>("panel64Shown"); // the 64-unit panel was on screen before
    QTest::newRow("64-unit panel on screen") << true;
    QTest::newRow("64-unit panel hidden") << false;
}

void TestStatusPanels::rangeChangeWithUnit40Open()
{
    QFETCH(bool, panel64Shown);
    ConsoleFixture f;
    startConnected(f, true);
    Mdimain* main = f.console.mainWindow();
    MonitorWindows& windows = f.console.monitorWindows();
    // The QPointer clears when the panel is deleted, which lets the case detect its destruction
    // later.
    QPointer<frmStatus> panel64 = windows.statusPanel64();
    if (panel64Shown)
        main->SubViewStatus->trigger();
    // statusPanel64 alone builds the panel without showing it; only the action shows it.
    QCOMPARE(panel64->isVisible(), panel64Shown);
    panel64->cmbAddress[40]->click();
    QVERIFY(!panel64->cmbAddress[40]->isEnabled());

    // "&Setting Baudrate", then OK with the 32-unit range.
    main->SubBaudRate->trigger();
    f.console.settingsWindow()->Option32->setChecked(true);
    f.console.settingsWindow()->cmbOK_SR->click();
    f.settle();
    // After OK with the 32-unit option, the range flag read through fromBus is false.
    QVERIFY(!f.fromBus([&] { return f.console.state().range64; }));
    // The 64-unit panel would never be set again: it is closed, not left frozen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(panel64.isNull());

    // Only the current range's panel takes lamps; unit 40 has none there.
    f.receive(reply("03", "\rx") + reply("40", "\rx"));
    // The reply for unit 3 builds the 32-unit panel hidden, as any lamp update does; unit 40 lies
    // outside that range and changes nothing.
    frmStatus32* panel32 = windows.existingPanel32();
    QVERIFY(panel32);
    QCOMPARE(panel32->shpStatus[3]->color(), green);
    QVERIFY(!panel32->isVisible());

    // The closing shows the current range's panel; a 64-unit panel made
    // afresh has unit 40's button disabled, its window being still open.
    QVERIFY(!windows.statusPanel64()->cmbAddress[40]->isEnabled());
    // Closing unit 40's window frees it and shows the 32-unit panel, the current range's panel,
    // even though it was hidden.
    closeDocument(documentCaptioned(main, QStringLiteral("Address 40")));
    QCOMPARE(f.windowOpen(40), qint16(0));
    QVERIFY(panel32->isVisible());
}

void TestStatusPanels::linesGoToTheEndWhateverTheCaret()
{
    ConsoleFixture f;
    startConnected(f, true);
    Mdimain* main = f.console.mainWindow();
    f.console.monitorWindows().statusPanel64()->cmbAddress[5]->click();
    frmDocument* window = documentCaptioned(main, QStringLiteral("Address 05"));
    QVERIFY(window);
    MonitorWindows& windows = f.console.monitorWindows();
    // Two lines first, so that "one" is no longer at the end when it is selected.
    windows.appendLine(5, "one");
    windows.appendLine(5, "two");

    // The user selects "one": an arriving line still goes to the end, selection gone.
    window->Text->setSelection(0, 3);
    QVERIFY(window->Text->hasSelection());
    windows.appendLine(5, "three");
    QCOMPARE(window->Text->toPlainText(), QStringLiteral("one\ntwo\nthree\n"));
    QVERIFY(!window->Text->hasSelection());
    // The caret ends after the last break, at the full text length.
    QCOMPARE(window->Text->cursorPosition(), window->Text->toPlainText().size());

    // Paste puts the clipboard at the caret; the next line still goes to the end.
    window->Text->setCursorPosition(0);
    QCOMPARE(main->activeDocument(), window);
    QApplication::clipboard()->setText(QStringLiteral(">>"));
    main->SubPaste->trigger();
    windows.appendLine(5, "four");
    // Paste inserted ">>" at position 0, yet "four" still went to the end.
    QCOMPARE(window->Text->toPlainText(), QStringLiteral(">>one\ntwo\nthree\nfour\n"));
}

QTEST_MAIN(TestStatusPanels)
#include "tst_statuspanels.moc"
