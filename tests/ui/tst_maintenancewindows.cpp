#include "support/ConsoleFixture.h"

#include "link/ControlChars.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"
#include "monitor/PollScheduler.h"
#include "ui/Layout.h"
#include "ui/MaintenanceWindows.h"
#include "ui/Mdimain.h"
#include "ui/frmRemote.h"
#include "ui/frmSetTD.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Test bytes with "~" standing for ESC.
QByteArray bytes(const char* text)
{
    QByteArray result(text);
    result.replace('~', ControlChars::ESC);
    return result;
}

QColor background(const QLabel* cell)
{
    return cell->palette().color(QPalette::Window);
}

// With TAVRIX_SCREENSHOT_DIR set, keeps a picture of the window for a person to look at.
void keepScreenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("TAVRIX_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void destroyClosedWindows()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The remote keyboard and clock set-up windows in the whole program, over a
// recording port.
class TestMaintenanceWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void remoteWindowLayout_data();
    void remoteWindowLayout();
    void screenShowsUnitOutput();
    void programmingAndResetThroughButtons();
    void closingRemoteAsks_data();
    void closingRemoteAsks();
    void clockReplyOpensClockWindow();
    void screenOutputWithOnlyClockWindowOpen();
    void clockWindowStaysClosedAfterLateReply();
    void clockWindow();
    void questionStandsWhileBusWorks();
    void clockWindowMadeAgainShowsCore();

private:
    QTemporaryDir m_dir;
};

void TestMaintenanceWindows::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestMaintenanceWindows::remoteWindowLayout_data()
{
    QTest::addColumn<bool>("range64");
    QTest::newRow("addresses 00 to 63") << true;
    QTest::newRow("addresses 00 to 31") << false;
}

void TestMaintenanceWindows::remoteWindowLayout()
{
    QFETCH(bool, range64);
    ConsoleFixture f;
    f.startAndConnect();
    f.onBus([&] { f.console.state().range64 = range64; });

    f.console.mainWindow()->subKeyborad->trigger();
    f.settle();

    frmRemote* window = f.console.maintenanceWindows().existingRemoteWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Remote Keyboard"));
    QCOMPARE(window->size(), Layout::size(10410, 5730));
    // A window of its own, owned by the main window so it stays above it.
    QVERIFY(window->isWindow());
    QVERIFY(window->parentWidget() == f.console.existingMainWindow());
    QCOMPARE(window->Line1[0]->geometry(), Layout::rect(360, 120, 225, 345));
    QCOMPARE(window->Line11[40]->geometry(), Layout::rect(360 + 240 * 40, 120 + 360 * 10, 225, 345));
    QCOMPARE(window->Line5[12], window->cell(5, 12));
    QCOMPARE(window->Line6[3]->font().pointSizeF(), 12.0);
    QVERIFY(window->Line6[3]->font().bold());
    QCOMPARE(window->Line6[3]->alignment(), Qt::AlignCenter);
    QCOMPARE(background(window->Line6[3]), window->palette().color(QPalette::Button));

    const QStringList captions{"Programming", "Up", "Down", "Enter", "Reset", "Erase character",
                               "Save String input"};
    for (int key = 0; key < RemoteKeyboard::keyCount; ++key) {
        QCOMPARE(window->CmdPRG[key]->text(), captions[key]);
        QCOMPARE(window->CmdPRG[key]->isEnabled(), key == RemoteKeyboard::Programming);
    }
    QCOMPARE(window->Label1->text(), QStringLiteral("Select Address:"));
    QCOMPARE(window->Combo64->count(), 64);
    QCOMPARE(window->Combo64->itemText(63), QStringLiteral("Address 63"));
    QCOMPARE(window->combo32->count(), 32);
    QCOMPARE(window->combo32->itemText(7), QStringLiteral("Address 07"));
    QCOMPARE(window->Combo64->isVisible(), range64);
    QCOMPARE(window->combo32->isVisible(), !range64);
    QComboBox* offered = range64 ? window->Combo64 : window->combo32;
    QCOMPARE(offered->currentText(), QStringLiteral("Address 00"));

    // The user's choice reaches the remote keyboard.
    offered->setCurrentIndex(7);
    emit offered->activated(7);
    f.settle();
    QCOMPARE(f.fromBus([&] { return f.console.state().remoteAddressText; }), QByteArray("07"));
}

void TestMaintenanceWindows::screenShowsUnitOutput()
{
    ConsoleFixture f;
    f.startAndConnect();
    f.console.mainWindow()->subKeyborad->trigger();
    f.settle();
    frmRemote* window = f.console.maintenanceWindows().existingRemoteWindow();

    f.receive(bytes("~[2J~[1;0HMAIN MENU~[5m~[3;2H@Clock~[0m~[4;2HAddress~[11;40HZ"));

    QCOMPARE(window->Line1[0]->text(), QStringLiteral("M"));
    QCOMPARE(window->Line1[8]->text(), QStringLiteral("U"));
    QCOMPARE(window->Line3[2]->text(), QStringLiteral("+")); // "@" under highlight
    QCOMPARE(background(window->Line3[2]), window->palette().color(QPalette::Button));
    QCOMPARE(window->Line3[3]->text(), QStringLiteral("C"));
    QCOMPARE(background(window->Line3[3]), window->palette().color(QPalette::Button));
    QCOMPARE(window->Line11[40]->text(), QStringLiteral("Z"));

    f.receive(bytes("~[5m~[6;4HSET~[0m"));
    QCOMPARE(background(window->Line6[4]), QColor(Qt::white));
    QVERIFY(window->isHighlighted(6, 6));
    QVERIFY(!window->isHighlighted(6, 7));
    // Off the screen nothing changes.
    window->putCell(6, 41, 'X', true);
    window->putCell(12, 0, 'X', true);
    QVERIFY(!window->cell(6, 41));
    keepScreenshot(window, QStringLiteral("frmRemote"));

    f.receive(bytes("~[2J"));
    QVERIFY(window->Line1[0]->text().isEmpty());
    QCOMPARE(background(window->Line6[4]), window->palette().color(QPalette::Button));
}

void TestMaintenanceWindows::programmingAndResetThroughButtons()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->subKeyborad->trigger();
    f.settle();
    QPointer<frmRemote> window = f.console.maintenanceWindows().existingRemoteWindow();
    f.onBus([&] { f.port.written.clear(); });

    window->CmdPRG[RemoteKeyboard::Programming]->click();
    f.settle();
    f.onBus([&] { f.port.completeFrame(); });
    QCOMPARE(f.fromBus([&] { return f.port.written; }), QByteArray("\x01" "00" "\x02" "]PROGRAMM" "\x03"));
    QVERIFY(window->CmdPRG[RemoteKeyboard::Up]->isEnabled());
    f.receive(bytes("~[5m~[2;0HA"));
    main->hide();

    window->CmdPRG[RemoteKeyboard::Reset]->click();
    f.settle();
    f.onBus([&] { f.port.completeFrame(); });

    QVERIFY(window); // hidden, not destroyed
    QVERIFY(!window->isVisible());
    QVERIFY(window->Line2[0]->text().isEmpty());
    QCOMPARE(background(window->Line2[0]), QColor(Qt::white));
    QVERIFY(!window->CmdPRG[RemoteKeyboard::Up]->isEnabled());
    QVERIFY(main->isVisible());
    QVERIFY(!f.fromBus([&] { return f.console.state().maintenanceMode; }));
    QVERIFY(f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));

    // The menu shows the same window again.
    main->subKeyborad->trigger();
    f.settle();
    QCOMPARE(f.console.maintenanceWindows().existingRemoteWindow(), window.data());
    QVERIFY(window->isVisible());
}

void TestMaintenanceWindows::closingRemoteAsks_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes destroys the window") << true;
    QTest::newRow("No keeps it") << false;
}

void TestMaintenanceWindows::closingRemoteAsks()
{
    QFETCH(bool, answer);
    ConsoleFixture f;
    f.startAndConnect();
    f.console.mainWindow()->subKeyborad->trigger();
    f.settle();
    QPointer<frmRemote> window = f.console.maintenanceWindows().existingRemoteWindow();
    f.prompter.answers << answer;

    window->close();
    f.settle();
    destroyClosedWindows();

    QCOMPARE(f.prompter.prompts.last().text, QStringLiteral("Do you want to exit Programming Mode?"));
    QCOMPARE(window.isNull(), answer);
    QCOMPARE(f.fromBus([&] { return f.console.state().maintenanceMode; }), !answer);
    if (!answer)
        QVERIFY(window->isVisible());
}

void TestMaintenanceWindows::clockReplyOpensClockWindow()
{
    ConsoleFixture f;
    f.startAndConnect();
    f.console.mainWindow()->subKeyborad->trigger();
    f.settle();
    QVERIFY(!f.console.maintenanceWindows().existingClockWindow());

    f.receive(bytes("~[TD") + QByteArray::fromHex("311223235958"));

    frmSetTD* clock = f.console.maintenanceWindows().existingClockWindow();
    QVERIFY(clock);
    QVERIFY(clock->isVisible());
    QCOMPARE(clock->ComboDate[2]->currentText(), QStringLiteral("31"));
    QCOMPARE(clock->ComboMonth->currentText(), QStringLiteral("12"));
    QCOMPARE(clock->ComboYear->currentText(), QStringLiteral("23"));
    QCOMPARE(clock->ComboHour->currentText(), QStringLiteral("23"));
    QCOMPARE(clock->ComboMinute->currentText(), QStringLiteral("59"));
    QCOMPARE(clock->ComboSecond->currentText(), QStringLiteral("58"));
}

void TestMaintenanceWindows::screenOutputWithOnlyClockWindowOpen()
{
    ConsoleFixture f;
    f.startAndConnect();
    f.console.mainWindow()->subSetTD->trigger();
    f.settle();
    QVERIFY(!f.console.maintenanceWindows().existingRemoteWindow());

    f.receive(bytes("~[5m~[2;3HZ"));

    // Drawing makes no window; the keyboard's window, when it comes, shows
    // what was drawn.
    QVERIFY(!f.console.maintenanceWindows().existingRemoteWindow());
    f.console.mainWindow()->subKeyborad->trigger();
    f.settle();
    frmRemote* remote = f.console.maintenanceWindows().existingRemoteWindow();
    QVERIFY(remote);
    QVERIFY(remote->isVisible());
    QCOMPARE(remote->Line2[3]->text(), QStringLiteral("Z"));
    QCOMPARE(background(remote->Line2[3]), QColor(Qt::white));
}

// A clock reply handled on the bus just before the window's close: the
// window goes and stays gone, though the unit goes on sending its clock.
void TestMaintenanceWindows::clockWindowStaysClosedAfterLateReply()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->subKeyborad->trigger();
    main->subSetTD->trigger();
    f.settle();
    QPointer<frmSetTD> window = f.console.maintenanceWindows().existingClockWindow();
    QPointer<frmRemote> remote = f.console.maintenanceWindows().existingRemoteWindow();
    QVERIFY(window && window->isVisible());
    const QByteArray reply = bytes("~[TD") + QByteArray::fromHex("311223235958");

    f.onBus([&, visit = window->visit()] {
        f.port.receive(reply);
        f.console.clockSetup().leaveClockSetup(visit); // as the close box posts it
    });
    f.settle();
    destroyClosedWindows();
    for (int flood = 0; flood < 5; ++flood)
        f.receive(reply);
    f.settle();
    destroyClosedWindows();

    QVERIFY(window.isNull());
    QVERIFY(!f.console.maintenanceWindows().existingClockWindow());
    // The mode ended with the clock set-up; the keyboard's visit ended with it.
    QVERIFY(remote && !remote->isVisible());
    QVERIFY(!f.fromBus([&] { return f.console.state().maintenanceMode; }));
    QVERIFY(f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
}

void TestMaintenanceWindows::clockWindow()
{
    ConsoleFixture f;
    f.onBus([&] { f.clock.current = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 0)); });
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->subSetTD->trigger();
    f.settle();
    QPointer<frmSetTD> window = f.console.maintenanceWindows().existingClockWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Time / Date Set up"));
    QCOMPARE(window->size(), Layout::size(3600, 2205));
    QCOMPARE(window->ComboMonth->geometry(), Layout::rect(1080, 120, 615, 315));
    QCOMPARE(window->cmdSet->text(), QStringLiteral("Set Clock"));
    QCOMPARE(window->cmdRead->text(), QStringLiteral("Read Clock"));
    QCOMPARE(window->Label5->text(), QStringLiteral("Select ID"));

    // One day list is visible: the 31 days of March, on the 9th.
    const int counts[] = {29, 30, 31, 28};
    for (int list = 0; list < 4; ++list) {
        QCOMPARE(window->ComboDate[list]->count(), counts[list]);
        QCOMPARE(window->ComboDate[list]->isVisible(), list == 2);
    }
    QCOMPARE(window->ComboDate[2]->currentText(), QStringLiteral("09"));
    QCOMPARE(window->ComboDate[0]->currentIndex(), -1);
    QCOMPARE(window->ComboDate[0]->placeholderText(), QStringLiteral("00"));
    QCOMPARE(window->ComboMonth->currentText(), QStringLiteral("03"));
    QCOMPARE(window->ComboYear->count(), 100);
    QCOMPARE(window->ComboYear->currentText(), QStringLiteral("24"));
    QCOMPARE(window->ComboHour->count(), 24);
    QCOMPARE(window->ComboMinute->currentText(), QStringLiteral("05"));
    QCOMPARE(window->ComboID[0]->count(), 64);
    QCOMPARE(window->ComboID[0]->currentText(), QStringLiteral("00"));
    keepScreenshot(window, QStringLiteral("frmSetTD"));

    // The user's choices go into the frame "Set Clock" sends.
    window->ComboHour->setCurrentIndex(7);
    emit window->ComboHour->activated(7);
    f.settle();
    window->ComboID[0]->setCurrentIndex(12);
    emit window->ComboID[0]->activated(12);
    f.settle();
    f.onBus([&] { f.port.written.clear(); });
    window->cmdSet->click();
    f.settle();
    f.onBus([&] { f.port.completeFrame(); });
    QCOMPARE(f.fromBus([&] { return f.port.written; }), QByteArray("\x01" "12" "\x02" "<SETTIME090324070500" "\x03"));

    f.onBus([&] { f.port.written.clear(); });
    window->cmdRead->click();
    f.settle();
    f.onBus([&] { f.port.completeFrame(); });
    QCOMPARE(f.fromBus([&] { return f.port.written; }), QByteArray("\x01" "12" "\x02" "<READTIME" "\x03"));

    // The menu again only brings the open window to the front; the lists keep their values.
    main->subSetTD->trigger();
    f.settle();
    QCOMPARE(f.console.maintenanceWindows().existingClockWindow(), window.data());
    QCOMPARE(window->ComboHour->currentText(), QStringLiteral("07"));

    // Closing leaves without a question and brings the main window back.
    main->hide();
    f.onBus([&] { f.console.state().alarmSounding = true; });
    const qsizetype questions = f.prompter.prompts.size();
    window->close();
    f.settle();
    destroyClosedWindows();
    QVERIFY(window.isNull());
    QCOMPARE(f.prompter.prompts.size(), questions);
    QVERIFY(main->isVisible());
    QVERIFY(!f.fromBus([&] { return f.console.state().maintenanceMode; }));
    QVERIFY(!f.fromBus([&] { return f.console.state().alarmSounding; }));
    QVERIFY(f.fromBus([&] { return f.console.scheduler().pollTimer().isActive(); }));
}

void TestMaintenanceWindows::questionStandsWhileBusWorks()
{
    ConsoleFixture f;
    f.startAndConnect();
    f.console.mainWindow()->subKeyborad->trigger();
    f.settle();
    frmRemote* window = f.console.maintenanceWindows().existingRemoteWindow();
    f.onBus([&] { f.port.written.clear(); });

    // While the question stands the bus takes the unit's bytes and draws them;
    // a bus waiting for the answer would never run them (the test would hang).
    bool drawnMeanwhile = false;
    bool sentBeforeAnswer = true;
    f.prompter.whileAsking = [&] {
        f.receive(bytes("~[2J~[1;0HQ"));
        QCoreApplication::processEvents();
        drawnMeanwhile = window->Line1[0]->text() == QLatin1String("Q");
        sentBeforeAnswer = !f.fromBus([&] { return f.port.written; }).isEmpty() ||
                           window->CmdPRG[RemoteKeyboard::Up]->isEnabled();
    };
    f.prompter.answers << true;
    window->CmdPRG[RemoteKeyboard::Programming]->click();
    f.settle();
    f.prompter.whileAsking = nullptr;

    QVERIFY(drawnMeanwhile);
    QVERIFY(!sentBeforeAnswer); // nothing of the step ran before the answer
    f.onBus([&] { f.port.completeFrame(); });
    QCOMPARE(f.fromBus([&] { return f.port.written; }), QByteArray("\x01" "00" "\x02" "]PROGRAMM" "\x03"));
    QVERIFY(window->CmdPRG[RemoteKeyboard::Up]->isEnabled());
}

void TestMaintenanceWindows::clockWindowMadeAgainShowsCore()
{
    ConsoleFixture f;
    f.onBus([&] { f.clock.current = QDateTime(QDate(2024, 4, 13), QTime(9, 0, 0)); });
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->subSetTD->trigger();
    f.settle();
    // A reply of 31 December: the 31-day list shows day 31.
    f.receive(bytes("~[TD") + QByteArray::fromHex("311223235958"));
    QPointer<frmSetTD> window = f.console.maintenanceWindows().existingClockWindow();
    QCOMPARE(window->ComboDate[2]->currentText(), QStringLiteral("31"));
    window->close();
    f.settle();
    destroyClosedWindows();
    QVERIFY(window.isNull());

    // Made again: loaded from the PC's clock, 13 April; every list shows
    // what the clock set-up holds, the 31-day list nothing ("00").
    main->subSetTD->trigger();
    f.settle();
    window = f.console.maintenanceWindows().existingClockWindow();
    const ClockSetup::Selections held =
        f.fromBus([&] { return f.console.clockSetup().selections(); });
    for (int list = 0; list < ClockSetup::ListCount; ++list)
        QCOMPARE(window->list(ClockSetup::List(list))->currentIndex(), held.selected[list]);
    QVERIFY(window->ComboDate[1]->isVisibleTo(window));
    QCOMPARE(window->ComboDate[1]->currentText(), QStringLiteral("13"));
    QCOMPARE(window->ComboDate[2]->currentIndex(), -1);

    f.onBus([&] { f.port.written.clear(); });
    window->cmdSet->click();
    f.settle();
    f.onBus([&] { f.port.completeFrame(); });
    QCOMPARE(f.fromBus([&] { return f.port.written; }),
             QByteArray("\x01" "00" "\x02" "<SETTIME130424090000" "\x03"));
}

QTEST_MAIN(TestMaintenanceWindows)
#include "tst_maintenancewindows.moc"
