#include "support/ConsoleFixture.h"
#include "support/NotificationReceiver.h"
#include "support/PrivateSessionBus.h"

#include "alarms/AlarmBook.h"
#include "alarms/OperatorLogin.h"
#include "desktop/DesktopNotifier.h"
#include "link/ControlChars.h"
#include "monitor/UnitHealth.h"
#include "ui/AlarmWindows.h"
#include "ui/Mdimain.h"
#include "ui/ShelveDialog.h"
#include "ui/frmAlarms.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace ControlChars;

// Alarms in the whole program: Control > Alarms, the operator's answer
// reaching the bus side, and the desktop told while the console is minimised.
class TestConsoleAlarms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void acknowledgeFromTheMenu();
    void shelveFromTheWindow();
    void endWithdrawsNotifications();
    void operatorAskedWhenTheSettingsSaySo();

private:
    QTemporaryDir m_dir;
    PrivateSessionBus m_bus;
    std::unique_ptr<NotificationReceiver> m_receiver;
};

// Each case starts from a day with no records: a console carries over the
// alarms that an earlier case left standing in the journal.
void TestConsoleAlarms::init()
{
    ConsoleFixture::forgetRecords(m_dir);
}

void TestConsoleAlarms::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
    QVERIFY2(m_bus.start(), "dbus-daemon (package dbus) did not start");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    m_receiver = std::make_unique<NotificationReceiver>(m_bus.address());
    QVERIFY(m_receiver->owned());
}

void TestConsoleAlarms::acknowledgeFromTheMenu()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    const auto answer = [&f](const QByteArray& address, const QByteArray& payload) {
        f.onBus([&] {
            f.console.health().enquirySent(address);
            f.receive(SOH + address + STX + payload + 'x' + ETX);
        });
    };

    // Minimised: nobody looks at the console, the desktop is told. (Without
    // a window manager a minimised window keeps the focus: hidden, it does not.)
    main->showMinimized();
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        main->hide();
    QTRY_VERIFY(!AlarmWindows::consoleActive());
    answer("12", ESC + QByteArray("[1aFIRE ZONE 3\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), 1, 10000);
    QCOMPARE(m_receiver->calls.at(0).summary, QStringLiteral("Alarm: Address 12"));
    QVERIFY(m_receiver->calls.at(0).body.startsWith(QStringLiteral("FIRE ZONE 3\n")));

    main->showNormal();
    main->SubAlarms->trigger();
    frmAlarms* window = f.console.alarmWindows().existingAlarmsWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QTRY_COMPARE(window->activeTable()->model()->rowCount(), 1);
    QCOMPARE(window->countText(), QStringLiteral("1 alarm, 1 not acknowledged"));

    window->activeTable()->selectRow(0);
    QTest::mouseClick(window->cmdAcknowledge, Qt::LeftButton);
    QTRY_COMPARE(window->countText(), QStringLiteral("1 alarm, acknowledged"));
    bool sounding = true;
    QString by;
    f.onBus([&] {
        sounding = f.console.state().alarmSounding;
        by = f.console.bus().alarmBook().snapshot().active.value(0).by;
    });
    QVERIFY(!sounding); // the beep is silenced
    QCOMPARE(by, operatorLogin());
    QTRY_VERIFY(
        main->statusPanelTexts().value(0).endsWith(QStringLiteral("(1 alarm, acknowledged)")));

    // Cleared and acknowledged: history.
    answer("12", ESC + QByteArray("[0aFIRE ZONE 3 CLEARED\r\n"));
    QTRY_COMPARE(window->activeTable()->model()->rowCount(), 0);
    QCOMPARE(window->historyTable()->model()->rowCount(), 1);
    QTRY_COMPARE(main->statusPanelTexts().value(0), QStringLiteral("Status"));
}

// Shelving from the Alarms window reaches the book on the bus thread: the
// unit's standing alarm stops the beep, its next report neither starts it
// nor notifies the desktop, and "Unshelve" ends the shelf.
void TestConsoleAlarms::shelveFromTheWindow()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    const auto answer = [&f](const QByteArray& address, const QByteArray& payload) {
        f.onBus([&] {
            f.console.health().enquirySent(address);
            f.receive(SOH + address + STX + payload + 'x' + ETX);
        });
    };
    const auto sounding = [&f] { return f.fromBus([&] { return f.console.state().alarmSounding; }); };
    const auto shelved = [&f](int unit) {
        return f.fromBus([&] { return f.console.bus().alarmBook().isShelved(unit); });
    };
    const qsizetype notifiedBefore = m_receiver->calls.size();

    main->showNormal();
    main->SubAlarms->trigger();
    frmAlarms* window = f.console.alarmWindows().existingAlarmsWindow();
    QVERIFY(window);
    window->activateWindow();
    QTRY_VERIFY(AlarmWindows::consoleActive()); // the operator looks: no notification
    answer("05", ESC + QByteArray("[1aLOW PRESSURE\r\n"));
    QTRY_COMPARE(window->activeTable()->model()->rowCount(), 1);
    QVERIFY(sounding());

    window->activeTable()->selectRow(0);
    ShelveDialog* dialog = window->askShelve();
    QVERIFY(dialog);
    dialog->txtReason->setText(QStringLiteral("pump being serviced"));
    dialog->buttons->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(shelved(5));
    QVERIFY(!sounding()); // its beep stops
    QTRY_VERIFY(window->activeTable()->model()->index(0, 0).data(AlarmListModel::ShelvedRole).toBool());
    QTRY_VERIFY(f.journal.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Address 05 alarm shelved for 30 min by ")));

    // Away from the console; the shelved unit clears and reports again: no
    // beep, no notification. Unit 12's alarm, not shelved, is notified: it is
    // the only one the desktop hears of.
    main->showMinimized();
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        main->hide();
    window->hide();
    QTRY_VERIFY(!AlarmWindows::consoleActive());
    answer("05", ESC + QByteArray("[0aOK\r\n"));
    answer("05", ESC + QByteArray("[1aLOW PRESSURE AGAIN\r\n"));
    QTRY_COMPARE(window->activeTable()->model()->rowCount(), 2);
    QVERIFY(!sounding());
    answer("12", ESC + QByteArray("[1aFIRE ZONE 3\r\n"));
    QVERIFY(sounding());
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), notifiedBefore + 1, 10000);
    QCOMPARE(m_receiver->calls.last().summary, QStringLiteral("Alarm: Address 12"));
    // A unit of no priority given is medium: a normal notification.
    QCOMPARE(m_receiver->calls.last().hints.value(QStringLiteral("urgency")).toInt(), 1);

    // Unshelved from the window: the shelf ends, journaled.
    main->showNormal();
    window->show();
    window->activeTable()->selectAll();
    QVERIFY(window->cmdUnshelve->isEnabled());
    QTest::mouseClick(window->cmdUnshelve, Qt::LeftButton);
    QTRY_VERIFY(!shelved(5));
    QTRY_VERIFY(f.journal.join(QLatin1Char('\n')).contains(QStringLiteral("Address 05 alarm unshelved by ")));
}

void TestConsoleAlarms::endWithdrawsNotifications()
{
    ConsoleFixture f;
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->showMinimized();
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        main->hide();
    QTRY_VERIFY(!AlarmWindows::consoleActive());
    m_receiver->calls.clear();
    m_receiver->closed.clear();
    f.onBus([&] {
        f.console.health().enquirySent("12");
        f.receive(SOH + QByteArray("12") + STX + ESC + QByteArray("[1aFIRE ZONE 3\r\n") + 'x' + ETX);
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.console.alarmWindows().existingNotifier()->keys().size(), 1, 10000);

    // The console ends with the alarm standing: the bubble goes with it,
    // before the program may quit.
    QSignalSpy ended(&f.console, &Console::programEnded);
    emit f.console.exitRequested();
    QVERIFY(ended.wait(10000));
    QCOMPARE(m_receiver->closed, QList<uint>{m_receiver->calls.at(0).id});
    QVERIFY(m_receiver->shownIds().isEmpty());
}

void TestConsoleAlarms::operatorAskedWhenTheSettingsSaySo()
{
    const QString settingsPath = m_dir.filePath(QStringLiteral("config/Tavrix/Tavrix.conf"));
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Alarms/AskOperator"), true);
    }
    ConsoleFixture f;
    f.prompter.textAnswers = {QString(), QStringLiteral("Ann Lee")};
    f.startAndConnect();
    Mdimain* main = f.console.mainWindow();
    main->show();
    f.onBus([&] {
        f.console.health().enquirySent("12");
        f.receive(SOH + QByteArray("12") + STX + ESC + QByteArray("[1aFIRE\r\n") + 'x' + ETX);
    });
    main->SubAlarms->trigger();
    frmAlarms* window = f.console.alarmWindows().existingAlarmsWindow();
    QTRY_COMPARE(window->activeTable()->model()->rowCount(), 1);
    const int promptsBefore = f.prompter.prompts.size();

    // An empty answer: nothing acknowledged, the status bar says why.
    QTest::mouseClick(window->cmdAcknowledgeAll, Qt::LeftButton);
    QCOMPARE(main->statusBar()->currentMessage(), QStringLiteral("Not acknowledged: no operator name given"));
    f.settle();
    QCOMPARE(window->countText(), QStringLiteral("1 alarm, 1 not acknowledged"));

    QTest::mouseClick(window->cmdAcknowledgeAll, Qt::LeftButton);
    QTRY_COMPARE(window->countText(), QStringLiteral("1 alarm, acknowledged"));
    QCOMPARE(f.prompter.prompts.size(), promptsBefore + 2);
    QTRY_VERIFY(f.journal.filter(QStringLiteral("alarm acknowledged")).value(0).contains(
        QStringLiteral("acknowledged by Ann Lee (raised")));
    QFile::remove(settingsPath);
}

QTEST_MAIN(TestConsoleAlarms)
#include "tst_consolealarms.moc"
