/*
 * Drives the connection settings window that start shows before the main window. It covers the
 * sixteen default entries, OK opening the port, a failed open and a retry, reopening through the
 * Control menu's baud-rate entry, and what happens to input while OK's answer is pending. Each
 * slot makes its own ConsoleFixture. Port, console state and scheduler timers are read through
 * fromBus and set through onBus, and settle follows each UI step so queued work is done before the
 * checks. initTestCase must isolate the fixture in the temporary directory before any slot runs.
 */
#include "support/ConsoleFixture.h"

#include "link/ConnectionSettings.h"
#include "link/TransmitPump.h"
#include "monitor/PollScheduler.h"
#include "ui/Mdimain.h"
#include "ui/frmSetting.h"

#include <QAction>
#include <QComboBox>
#include <QSemaphore>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// A pick in the list as the user makes it: the entry becomes current, then the
// list reports the choice (even when the entry was current already).
static void userPicks(QComboBox* list, int index)
{
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices. The
    // signal is therefore emitted by hand, even when index is already current.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// The connection settings window as the user meets it at start-up.
class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsOnDefaultsWithHiddenMainWindow();
    void okOpensPortOne();
    void okWithOption64SetsRange();
    void failedOpenKeepsWindowAndRetries();
    void osOptionSwitchesPauses();
    void laterEntriesKeepPreviousPort_data();
    void laterEntriesKeepPreviousPort();
    void choosingEntryClosesPortAtOnce_data();
    void choosingEntryClosesPortAtOnce();
    void closingBeforeOkEnds();
    void reconfigureThenCloseKeepsRunning();
    void actionsBetweenOkAndAnswer_data();
    void actionsBetweenOkAndAnswer();
    void enterPressesOk();
    void reconfigureWithFrameOnWire();
    void captionFollowsEdition_data();
    void captionFollowsEdition();

private:
    QTemporaryDir m_dir;
};

void TestSettingsWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestSettingsWindow::startsOnDefaultsWithHiddenMainWindow()
{
    ConsoleFixture f;
    f.console.start();
    f.settle();
    frmSetting* window = f.console.settingsWindow();

    QVERIFY(window->isVisible());
    // Sixteen entries, Com1 to Com16, all at 19200,n,8,1.
    QCOMPARE(window->ComboSelect->count(), 16);
    QCOMPARE(window->ComboSelect->currentText(), QStringLiteral("Com1 19200,n,8,1"));
    QCOMPARE(window->ComboSelect->itemText(15), QStringLiteral("Com16 19200,n,8,1"));
    QVERIFY(window->Option32->isChecked());
    QVERIFY(!window->Option64->isChecked());
    // OpOS[1] is the default choice; picking OpOS[0] turns turnaroundDelay off, as
    // osOptionSwitchesPauses shows.
    QVERIFY(window->OpOS[1]->isChecked());
    QCOMPARE(window->OpOS[1]->text(), QStringLiteral("Windows Xp"));
    QCOMPARE(window->cmbOK_SR->text(), QStringLiteral("OK"));

    // The load touched the main window: it exists, hidden, with its load values.
    Mdimain* main = f.console.existingMainWindow();
    QVERIFY(main);
    QVERIFY(!main->isVisible());
    QCOMPARE(main->portPanelText(), QStringLiteral(" Not Connect "));
    // range64 is already set before OK, although Option32 is checked; OK with Option32 clears it,
    // as okOpensPortOne shows.
    QVERIFY(f.fromBus([&] { return f.console.state().range64; }));
    QVERIFY(!f.fromBus([&] { return f.console.state().logDate; }).isEmpty());
    // The list's click step disabled the poll timer the main load had enabled.
    QVERIFY(!f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
    QVERIFY(f.fromBus([&] { return f.console.scheduler().watchdogTimer().isActive(); }));
    // The port stays closed until OK.
    QVERIFY(!f.fromBus([&] { return f.port.open; }));
}

void TestSettingsWindow::okOpensPortOne()
{
    ConsoleFixture f;
    f.startAndConnect();

    QVERIFY(f.fromBus([&] { return f.port.open; }));
    QCOMPARE(f.fromBus([&] { return f.port.commPort; }), 1);
    // The default entry's settings string, with send and receive thresholds and input length all
    // 1.
    QCOMPARE(f.fromBus([&] { return f.port.settings; }), QByteArray("19200,n,8,1"));
    QCOMPARE(f.fromBus([&] { return f.port.sThreshold; }), 1);
    QCOMPARE(f.fromBus([&] { return f.port.rThreshold; }), 1);
    QCOMPARE(f.fromBus([&] { return f.port.inputLen; }), 1);
    QCOMPARE(f.console.mainWindow()->portPanelText(), QStringLiteral("Com 1 : 19200,n,8,1 "));
    QVERIFY(!f.fromBus([&] { return f.console.state().range64; }));
    QVERIFY(f.fromBus([&] { return f.console.state().turnaroundDelay; }));
    QVERIFY(f.fromBus([&] { return f.console.state().settingsDone; }));
    QVERIFY(f.console.mainWindow()->isVisible());
    QVERIFY(!f.console.settingsWindow()->isVisible());
    // Polling runs: the poll timer is armed, or its tick has already sent an
    // enquiry (a loaded machine may take the 45 ms before this looks).
    QVERIFY(f.fromBus([&] {
        // written holds the enquiry bytes once the poll tick has fired.
        return f.console.scheduler().pollTimer().isActive() ||
               f.port.written.contains(QByteArray("\x02\x05\x03"));
    }));
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestSettingsWindow::okWithOption64SetsRange()
{
    ConsoleFixture f;
    f.console.start();
    f.settle();
    f.console.settingsWindow()->Option64->click();
    f.settle();
    f.console.settingsWindow()->cmbOK_SR->click();
    f.settle();
    QVERIFY(f.fromBus([&] { return f.console.state().range64; }));
}

void TestSettingsWindow::failedOpenKeepsWindowAndRetries()
{
    ConsoleFixture f;
    // Both failure settings are made before start, so the very first OK fails with the given text.
    f.onBus([&] { f.port.failOpen = true; });
    f.onBus([&] { f.port.openError = QStringLiteral("Permission denied"); });
    f.startAndConnect();

    QCOMPARE(f.prompter.prompts.size(), 1);
    QCOMPARE(f.prompter.prompts[0].title, QStringLiteral("Tavrix"));
    QCOMPARE(f.prompter.prompts[0].text, QStringLiteral("Permission denied"));
    // The failure is reported as a message, not a question.
    QVERIFY(!f.prompter.prompts[0].question);
    QVERIFY(f.fromBus([&] { return f.console.state().openFailed; }));
    QVERIFY(f.console.settingsWindow()->isVisible());
    QVERIFY(!f.console.mainWindow()->isVisible());
    QCOMPARE(f.console.mainWindow()->portPanelText(), QStringLiteral(" Not Connect "));
    QVERIFY(!f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
    QVERIFY(!f.fromBus([&] { return f.console.state().settingsDone; }));

    // The retry uses the same settings window, which stayed open after the failure.
    f.onBus([&] { f.port.failOpen = false; }); // the port has become free
    f.console.settingsWindow()->cmbOK_SR->click();
    f.settle();
    QVERIFY(f.fromBus([&] { return f.port.open; }));
    QVERIFY(!f.fromBus([&] { return f.console.state().openFailed; }));
    QVERIFY(f.console.mainWindow()->isVisible());
}

void TestSettingsWindow::osOptionSwitchesPauses()
{
    ConsoleFixture f;
    f.console.start();
    f.settle();
    frmSetting* window = f.console.settingsWindow();
    window->OpOS[0]->click();
    f.settle();
    QVERIFY(!f.fromBus([&] { return f.console.state().turnaroundDelay; }));
    window->OpOS[1]->click();
    f.settle();
    QVERIFY(f.fromBus([&] { return f.console.state().turnaroundDelay; }));
    window->OpOS[0]->click();
    f.settle();
    window->cmbOK_SR->click();
    f.settle();
    QVERIFY(!f.fromBus([&] { return f.console.state().turnaroundDelay; }));
}

void TestSettingsWindow::laterEntriesKeepPreviousPort_data()
{
    QTest::addColumn<int>("firstEntry");
    QTest::addColumn<int>("laterEntry");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("panel");
    // Each row lists the first entry, the later entry, the expected port and the expected panel
    // text. The later pick sets portNumber, yet OK reopens the earlier port, for example COM2
    // after picking Com5. With no earlier opening it is COM1, and the panel then omits the "Com n
    // :" prefix.
    QTest::newRow("Com5 after Com2") << 2 << 5 << 2 << "Com 2 : 19200,n,8,1 ";
    QTest::newRow("Com16 after Com4") << 4 << 16 << 4 << "Com 4 : 19200,n,8,1 ";
    QTest::newRow("Com9 with no opening before") << 0 << 9 << 1 << "19200,n,8,1 ";
}

void TestSettingsWindow::laterEntriesKeepPreviousPort()
{
    QFETCH(int, firstEntry);
    QFETCH(int, laterEntry);
    QFETCH(int, port);
    QFETCH(QString, panel);
    ConsoleFixture f;
    f.console.start();
    f.settle();
    frmSetting* window = f.console.settingsWindow();
    // A firstEntry of 0 skips the first opening.
    if (firstEntry > 0) {
        userPicks(window->ComboSelect, firstEntry - 1);
        f.settle();
        window->cmbOK_SR->click();
        f.settle();
        // The baud-rate entry reopens the settings window and closes the port, as
        // choosingEntryClosesPortAtOnce checks.
        f.console.mainWindow()->SubBaudRate->trigger();
        f.settle();
    }
    userPicks(window->ComboSelect, laterEntry - 1);
    f.settle();
    // portNumber follows the pick, even though the port OK opens does not.
    QCOMPARE(f.fromBus([&] { return f.console.state().portNumber; }), quint8(laterEntry));
    window->cmbOK_SR->click();
    f.settle();

    QVERIFY(f.fromBus([&] { return f.port.open; }));
    QCOMPARE(f.fromBus([&] { return f.port.commPort; }), port);
    QCOMPARE(f.console.mainWindow()->portPanelText(), panel);
}

void TestSettingsWindow::choosingEntryClosesPortAtOnce_data()
{
    QTest::addColumn<int>("entry");
    QTest::newRow("another entry") << 2;
    // Row 0 is the entry already shown. It still closes the port because userPicks emits
    // activated.
    QTest::newRow("the entry already shown") << 0;
}

void TestSettingsWindow::choosingEntryClosesPortAtOnce()
{
    QFETCH(int, entry);
    ConsoleFixture f;
    f.startAndConnect();
    f.console.mainWindow()->SubBaudRate->trigger();
    f.settle();
    // The menu entry closes the port at once.
    QVERIFY(!f.fromBus([&] { return f.port.open; }));
    // The menu entry lets polling go on; its writes fail until OK.
    QVERIFY(f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
    f.console.settingsWindow()->cmbOK_SR->click();
    f.settle();
    QVERIFY(f.fromBus([&] { return f.port.open; }));

    userPicks(f.console.settingsWindow()->ComboSelect, entry);
    f.settle();
    QVERIFY(!f.fromBus([&] { return f.port.open; }));
    // A pick in the list, unlike the menu entry, also stops polling.
    QVERIFY(!f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
}

void TestSettingsWindow::closingBeforeOkEnds()
{
    ConsoleFixture f;
    QSignalSpy exits(&f.console, &Console::exitRequested);
    f.onBus([&] { f.port.failOpen = true; });
    // Closing before any successful OK requests exit exactly once.
    f.startAndConnect(); // a failed attempt does not count
    QVERIFY(f.console.settingsWindow()->close());
    f.settle();
    QCOMPARE(exits.count(), 1);
}

void TestSettingsWindow::reconfigureThenCloseKeepsRunning()
{
    ConsoleFixture f;
    QSignalSpy exits(&f.console, &Console::exitRequested);
    f.console.start();
    f.settle();
    f.console.settingsWindow()->Option64->click();
    f.settle();
    f.console.settingsWindow()->cmbOK_SR->click();
    f.settle();

    f.console.mainWindow()->SubBaudRate->trigger();
    f.settle();
    frmSetting* window = f.console.settingsWindow();
    QVERIFY(window->isVisible());
    QVERIFY(window->Option64->isChecked()); // the previous choices
    window->close();
    f.settle();
    QCOMPARE(exits.count(), 0);
    // Closing the reopened window without OK leaves the port closed but does not end the program.
    QVERIFY(!f.fromBus([&] { return f.port.open; }));
    // Unpolled on purpose, and the journal says from when.
    QCOMPARE(f.journal.filter(QStringLiteral("Polling stopped: settings window closed")).size(), 1);
    // The port is closed: the panel says so rather than naming the old port.
    QCOMPARE(f.console.mainWindow()->portPanelText(), QStringLiteral(" Not Connect "));

    // Opened once more it is loaded afresh; closing that one before OK ends the program.
    QTRY_VERIFY(!f.console.existingSettingsWindow());
    f.console.mainWindow()->SubBaudRate->trigger();
    f.settle();
    QVERIFY(f.console.settingsWindow()->Option32->isChecked());
    QVERIFY(!f.fromBus([&] { return f.console.state().settingsDone; }));
    f.console.settingsWindow()->close();
    f.settle();
    QCOMPARE(exits.count(), 1);
}

void TestSettingsWindow::actionsBetweenOkAndAnswer_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("a second OK") << "ok";
    QTest::newRow("a list pick") << "pick";
    QTest::newRow("the close box") << "close";
    QTest::newRow("Enter") << "enter";
}

void TestSettingsWindow::actionsBetweenOkAndAnswer()
{
    QFETCH(QString, action);
    ConsoleFixture f;
    QSignalSpy exits(&f.console, &Console::exitRequested);
    f.console.start();
    f.settle();
    frmSetting* window = f.console.settingsWindow();

    // The bus is held busy, so OK's answer cannot come before the action.
    QSemaphore held;
    // The semaphore starts with no resources, so the queued lambda blocks the bus thread until
    // release and OK's request waits behind it.
    QMetaObject::invokeMethod(f.console.busThread().context(), [&held] { held.acquire(); });
    QTest::mouseClick(window->cmbOK_SR, Qt::LeftButton);
    // OK's request is still pending, so the window reports that it is waiting for the bus.
    QVERIFY(window->waitingForBus());
    if (action == QLatin1String("ok")) {
        QTest::mouseClick(window->cmbOK_SR, Qt::LeftButton);
    } else if (action == QLatin1String("pick")) {
        // The list is disabled while waiting, so the click and the Down key below change nothing.
        QVERIFY(!window->ComboSelect->isEnabled());
        QTest::mouseClick(window->ComboSelect, Qt::LeftButton);
        QTest::keyClick(window->ComboSelect, Qt::Key_Down);
    } else if (action == QLatin1String("close")) {
        // close returns false because the window refuses to close while waiting.
        QVERIFY(!window->close());
    } else {
        QTest::keyClick(window, Qt::Key_Return);
    }
    QVERIFY(window->isVisible());
    held.release();
    f.settle();

    // Exactly one "opened" line: neither a second OK nor Enter opened the port again.
    QCOMPARE(f.journal.filter(QRegularExpression(QStringLiteral("Port COM1.* opened$"))).size(), 1);
    QVERIFY(f.fromBus([&] { return f.port.open; }));
    QCOMPARE(f.fromBus([&] { return f.console.state().portNumber; }), quint8(1));
    QVERIFY(f.console.mainWindow()->isVisible());
    QVERIFY(!window->isVisible());
    QVERIFY(!window->waitingForBus());
    // With the answer in, the list is enabled again and the window has stopped waiting.
    QVERIFY(window->ComboSelect->isEnabled());
    QCOMPARE(exits.count(), 0);
}

void TestSettingsWindow::enterPressesOk()
{
    ConsoleFixture f;
    f.console.start();
    f.settle();
    // Return in the window acts as the OK button.
    QTest::keyClick(f.console.settingsWindow(), Qt::Key_Return);
    f.settle();
    QVERIFY(f.fromBus([&] { return f.port.open; }));
    QVERIFY(f.console.mainWindow()->isVisible());
}

void TestSettingsWindow::captionFollowsEdition_data()
{
    QTest::addColumn<EditionProfile>("edition");
    QTest::addColumn<QString>("caption");
    QTest::newRow("full") << EditionProfile::Full << "Zelmora Setting";
    QTest::newRow("reduced") << EditionProfile::Reduced << "Tavrix Setting";
}

void TestSettingsWindow::captionFollowsEdition()
{
    QFETCH(EditionProfile, edition);
    QFETCH(QString, caption);
    ConsoleFixture f(edition);
    f.console.start();
    f.settle();
    QCOMPARE(f.console.settingsWindow()->windowTitle(), caption);
}

void TestSettingsWindow::reconfigureWithFrameOnWire()
{
    ConsoleFixture f;
    f.startAndConnect();
    // An enquiry goes out; its send event has not come yet.
    f.onBus([&] {
        // The timer is stopped so that only the manual tick sends, which leaves the enquiry frame
        // in progress.
        f.console.scheduler().pollTimer().stop();
        f.console.scheduler().onPollTick();
    });
    QVERIFY(f.fromBus([&] { return f.console.pump().frameInProgress(); }));
    // Clearing the journal means the "Polling started" check below sees only later entries.
    f.journal.clear();

    f.console.mainWindow()->SubBaudRate->trigger();
    f.settle();
    // The frame on the wire went with the port; the next tick finds it closed.
    QVERIFY(!f.fromBus([&] { return f.console.pump().frameInProgress(); }));
    // A tick after the port has closed must not restart polling; the first status panel shows that
    // polling is paused instead.
    f.onBus([&] { f.console.scheduler().onPollTick(); });
    f.settle();

    QVERIFY(f.journal.filter(QStringLiteral("Polling started")).isEmpty());
    QCOMPARE(f.console.mainWindow()->portPanelText(), QStringLiteral(" Not Connect "));
    QVERIFY(f.console.mainWindow()->statusPanelTexts().first().startsWith(
        QStringLiteral("Polling paused")));
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
