#include "support/FakeClock.h"
#include "support/NotificationReceiver.h"
#include "support/PrivateSessionBus.h"

#include "alarms/AlarmBook.h"
#include "alarms/OperatorLogin.h"
#include "monitor/Journal.h"
#include "ui/AlarmWindows.h"
#include "ui/frmAlarms.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTest>

// The operator's side of the alarm book, on a session bus of the test's own
// with a receiver where the desktop's notification service would be.
class TestAlarmWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void desktopToldWhileInactive();
    void acknowledgeGoesToTheBook();

private:
    PrivateSessionBus m_bus;
    std::unique_ptr<NotificationReceiver> m_receiver;
    QTemporaryDir m_dir;
};

void TestAlarmWindows::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_bus.start(), "dbus-daemon (package dbus) did not start");
    // Read by the session bus connection when it is first made.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    m_receiver = std::make_unique<NotificationReceiver>(m_bus.address());
    QVERIFY(m_receiver->owned());
}

void TestAlarmWindows::desktopToldWhileInactive()
{
    FakeClock clock;
    Journal journal(clock, m_dir.path());
    AlarmBook book(clock, journal);
    SiteUnits units;
    units.setName(12, QStringLiteral("Boiler room"));
    book.setUnits(units);
    QWidget main;
    AlarmWindows windows(book, [&main] { return &main; });
    windows.setOwner(&main);
    m_receiver->calls.clear();

    // No window of the console is active: one notification per raised alarm.
    QVERIFY(!AlarmWindows::consoleActive());
    book.alarmReported(12);
    book.reportLineLogged(12, "FIRE ZONE 3");
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), 1, 10000);
    QCOMPARE(m_receiver->calls.at(0).summary, QStringLiteral("Alarm: Address 12 (Boiler room)"));
    QCOMPARE(m_receiver->calls.at(0).body, QStringLiteral("FIRE ZONE 3\nRaised at 10:00:00"));
    book.alarmReported(12); // the same alarm seen again
    book.alarmReported(5);  // its text never comes: told after a short wait for it
    QCoreApplication::processEvents();
    clock.current = clock.current.addMSecs(AlarmBook::textWaitMs);
    book.checkTimes();
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), 2, 10000);
    QCOMPARE(m_receiver->calls.at(1).body, QStringLiteral("Raised at 10:00:00"));
    QCOMPARE(m_receiver->calls.at(1).summary, QStringLiteral("Alarm: Address 05"));
    QCOMPARE(windows.activeModel().rowCount(), 2);

    // A click on the notification brings the console forward with its Alarms window.
    m_receiver->click(m_receiver->calls.at(0).id);
    QTRY_VERIFY_WITH_TIMEOUT(windows.existingAlarmsWindow(), 10000);
    QVERIFY(windows.existingAlarmsWindow()->isVisible());
    QVERIFY(main.isVisible());

    // The console active: the operator sees it, no notification.
    main.activateWindow();
    QTRY_VERIFY(AlarmWindows::consoleActive());
    book.alarmReported(20);
    book.reportLineLogged(20, "SMOKE"); // its text with it: announced at once
    QTRY_COMPARE(windows.activeModel().rowCount(), 3);
    QTest::qWait(300);
    QCOMPARE(m_receiver->calls.size(), 2);
}

void TestAlarmWindows::acknowledgeGoesToTheBook()
{
    FakeClock clock;
    Journal journal(clock, m_dir.path());
    AlarmBook book(clock, journal);
    QWidget main;
    AlarmWindows windows(book, [&main] { return &main; });
    book.alarmReported(12);
    book.alarmReported(5);
    QTRY_COMPARE(windows.activeModel().rowCount(), 2);

    windows.showAlarmsWindow();
    frmAlarms* window = windows.existingAlarmsWindow();
    QVERIFY(window);
    QCOMPARE(window->countText(), QStringLiteral("2 alarms, 2 not acknowledged"));
    window->activeTable()->selectRow(0);
    QTest::mouseClick(window->cmdAcknowledge, Qt::LeftButton);
    QTRY_COMPARE(window->countText(), QStringLiteral("2 alarms, 1 not acknowledged"));
    const AlarmSnapshot now = book.snapshot();
    int answered = 0;
    for (const AlarmEntry& entry : now.active) {
        if (entry.isAcknowledged()) {
            ++answered;
            QCOMPARE(entry.by, operatorLogin());
        }
    }
    QCOMPARE(answered, 1);
    QTest::mouseClick(window->cmdAcknowledgeAll, Qt::LeftButton);
    QTRY_COMPARE(window->countText(), QStringLiteral("2 alarms, all acknowledged"));

    // Closed, the window is destroyed; the next use makes it afresh.
    window->close();
    QTRY_VERIFY(!windows.existingAlarmsWindow());
    windows.showAlarmsWindow();
    QCOMPARE(windows.existingAlarmsWindow()->countText(),
             QStringLiteral("2 alarms, all acknowledged"));
}

QTEST_MAIN(TestAlarmWindows)
#include "tst_alarmwindows.moc"
