/*
 * Tests AlarmWindows, which ties a real AlarmBook to the Alarms window and to desktop
 * notifications, on a private D-Bus session. A NotificationReceiver on that bus records and
 * answers the notification calls. `initTestCase` must run first: it starts the bus, points the
 * session-bus address at it before any connection is made, and creates the receiver. Every test
 * shares that receiver, so tests that check notifications clear its lists first. Each test has its
 * own FakeClock, Journal and book, and the fake clock lets the test choose when time moves.
 */
#include "support/FakeClock.h"
#include "support/NotificationReceiver.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingPrompter.h"

#include "alarms/AlarmBook.h"
#include "alarms/OperatorLogin.h"
#include "alarms/SessionOperator.h"
#include "desktop/DesktopNotifier.h"
#include "monitor/Journal.h"
#include "ui/AlarmWindows.h"
#include "ui/frmAlarms.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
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
    void notificationWithdrawn_data();
    void notificationWithdrawn();
    void operatorNameAskedOnce();

private:
    PrivateSessionBus m_bus;
    // Members are destroyed in reverse order, so the receiver goes before the bus it is connected
    // to.
    std::unique_ptr<NotificationReceiver> m_receiver;
    QTemporaryDir m_dir;
};

void TestAlarmWindows::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Without dbus-daemon the whole case fails here with a hint about the package to install.
    QVERIFY2(m_bus.start(), "dbus-daemon (package dbus) did not start");
    // Read by the session bus connection when it is first made.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    // Every later test relies on the receiver having `owned()` report true, so this is checked
    // once here.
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
    // AlarmWindows gets the book and a function that returns the console's main window, which it
    // brings forward when a notification is clicked.
    AlarmWindows windows(book, [&main] { return &main; });
    windows.setOwner(&main);
    // The receiver may still hold calls from earlier tests.
    m_receiver->calls.clear();

    // No window of the console is active: one notification per raised alarm.
    QVERIFY(!AlarmWindows::consoleActive());
    book.alarmReported(12);
    book.reportLineLogged(12, "FIRE ZONE 3");
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), 1, 10000);
    // The summary takes the name from the site units. The raise time is the fake clock's time.
    QCOMPARE(m_receiver->calls.at(0).summary, QStringLiteral("Alarm: Address 12 (Boiler room)"));
    QCOMPARE(m_receiver->calls.at(0).body, QStringLiteral("FIRE ZONE 3\nRaised at 10:00:00"));
    // Reporting the same alarm again adds no notification. The count only reaches two through unit
    // 05.
    book.alarmReported(12); // the same alarm seen again
    book.alarmReported(5);  // its text never comes: told after a short wait for it
    // Lets the book's queued work run before the fake clock moves on.
    QCoreApplication::processEvents();
    // Moving the clock by exactly the text wait and then checking the times makes the book stop
    // waiting for unit 05's text. Its body has only the raise time, and its summary has no name
    // because only unit 12 was named.
    clock.current = clock.current.addMSecs(AlarmBook::textWaitMs);
    book.checkTimes();
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), 2, 10000);
    QCOMPARE(m_receiver->calls.at(1).body, QStringLiteral("Raised at 10:00:00"));
    QCOMPARE(m_receiver->calls.at(1).summary, QStringLiteral("Alarm: Address 05"));
    // Two rows, not three: the repeated report for unit 12 adds no new alarm.
    QCOMPARE(windows.activeModel().rowCount(), 2);

    // A click on the notification brings the console forward with its Alarms window.
    m_receiver->click(m_receiver->calls.at(0).id);
    QTRY_VERIFY_WITH_TIMEOUT(windows.existingAlarmsWindow(), 10000);
    QVERIFY(windows.existingAlarmsWindow()->isVisible());
    QVERIFY(main.isVisible());

    // The console active: the operator sees it, no notification.
    main.activateWindow();
    // Window activation happens later through the window system, so the test retries until the
    // console counts as active.
    QTRY_VERIFY(AlarmWindows::consoleActive());
    book.alarmReported(20);
    book.reportLineLogged(20, "SMOKE"); // its text with it: announced at once
    QTRY_COMPARE(windows.activeModel().rowCount(), 3);
    // Waits a little so that a stray notification could arrive before the test checks that none
    // did.
    QTest::qWait(300);
    QCOMPARE(m_receiver->calls.size(), 2);
}

void TestAlarmWindows::acknowledgeGoesToTheBook()
{
    FakeClock clock;
    Journal journal(clock, m_dir.path());
    AlarmBook book(clock, journal);
    QWidget main;
    // No owner is set and the receiver is not cleared, because this test checks only the window
    // and the book.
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
    // The acknowledgement goes to the book and comes back to the window through the model, so the
    // test retries.
    QTRY_COMPARE(window->countText(), QStringLiteral("2 alarms, 1 not acknowledged"));
    const AlarmSnapshot now = book.snapshot();
    int answered = 0;
    for (const AlarmEntry& entry : now.active) {
        if (entry.isAcknowledged()) {
            ++answered;
            // With no operator set, the acknowledgement is recorded under the login name.
            QCOMPARE(entry.by, operatorLogin());
        }
    }
    QCOMPARE(answered, 1);
    QTest::mouseClick(window->cmdAcknowledgeAll, Qt::LeftButton);
    QTRY_COMPARE(window->countText(), QStringLiteral("2 alarms, all acknowledged"));

    // Closed, the window is destroyed; the next use makes it afresh.
    window->close();
    // The window is destroyed some time after it closes, so the test retries until none exists.
    QTRY_VERIFY(!windows.existingAlarmsWindow());
    windows.showAlarmsWindow();
    QCOMPARE(windows.existingAlarmsWindow()->countText(),
             QStringLiteral("2 alarms, all acknowledged"));
}

void TestAlarmWindows::notificationWithdrawn_data()
{
    QTest::addColumn<bool>("acknowledge");
    QTest::addColumn<bool>("clear");
    // Each row withdraws unit 12's notification in a different way. The third row does both, yet
    // expects only one close.
    QTest::newRow("acknowledged") << true << false;
    QTest::newRow("cleared") << false << true;
    QTest::newRow("cleared and acknowledged") << true << true;
}

void TestAlarmWindows::notificationWithdrawn()
{
    QFETCH(bool, acknowledge);
    QFETCH(bool, clear);
    FakeClock clock;
    Journal journal(clock, m_dir.path());
    AlarmBook book(clock, journal);
    QWidget main;
    AlarmWindows windows(book, [&main] { return &main; });
    m_receiver->calls.clear();
    m_receiver->closed.clear();
    QVERIFY(!AlarmWindows::consoleActive());

    book.alarmReported(12);
    book.reportLineLogged(12, "FIRE ZONE 3");
    book.alarmReported(5);
    book.reportLineLogged(5, "LOW PRESSURE");
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->calls.size(), 2, 10000);
    // The notifier holds one key for each notification still open.
    QTRY_COMPARE_WITH_TIMEOUT(windows.existingNotifier()->keys().size(), 2, 10000);
    // The receiver assigns the notification ids, and the order of the two calls is not assumed.
    // The test picks unit 12's id by its summary.
    const uint unit12 = m_receiver->calls.at(0).summary.contains(QStringLiteral("12"))
                            ? m_receiver->calls.at(0).id
                            : m_receiver->calls.at(1).id;

    // Unit 12's alarm answered (or gone by itself): its bubble goes, unit 05's stays.
    if (acknowledge) {
        // Looks up the id of unit 12's entry in the book, because `acknowledge` works on entry
        // ids.
        quint64 id = 0;
        for (const AlarmEntry& entry : book.snapshot().active)
            id = entry.unit == 12 ? entry.id : id;
        book.acknowledge({id}, QStringLiteral("jdoe"));
    }
    if (clear)
        book.alarmClearedReported(12);
    // Exactly one close, for unit 12's notification only.
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver->closed, QList<uint>{unit12}, 10000);
    QTRY_COMPARE(windows.existingNotifier()->keys().size(), 1);
    QCOMPARE(m_receiver->shownIds().size(), 1);

    // A later copy of the book closes nothing again.
    book.refresh();
    // No D-Bus calls are left pending, so a second close would already have been recorded.
    QTRY_COMPARE(windows.existingNotifier()->callsWaiting(), 0);
    QCOMPARE(m_receiver->closed.size(), 1);
}

void TestAlarmWindows::operatorNameAskedOnce()
{
    FakeClock clock;
    Journal journal(clock, m_dir.path());
    AlarmBook book(clock, journal);
    QWidget main;
    AlarmWindows windows(book, [&main] { return &main; });
    RecordingPrompter prompter;
    // The first prompt is cancelled. The second answer has outer blanks and a tab, which are
    // recorded as "Ann Lee".
    prompter.textAnswers = {std::nullopt, QStringLiteral(" Ann\tLee ")};
    SessionOperator person(prompter, QStringLiteral("Tavrix"), operatorLogin(), true);
    windows.setOperator(&person);
    QSignalSpy refused(&windows, &AlarmWindows::acknowledgementRefused);
    book.alarmReported(12);
    book.alarmReported(5);
    QTRY_COMPARE(windows.activeModel().rowCount(), 2);
    windows.showAlarmsWindow();
    frmAlarms* window = windows.existingAlarmsWindow();

    // Cancelled: nothing acknowledged, and the console says why.
    window->activeTable()->selectRow(0);
    QTest::mouseClick(window->cmdAcknowledge, Qt::LeftButton);
    // With the prompt cancelled, the refusal signal carries the reason and the book is left
    // unchanged.
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("Not acknowledged: no operator name given"));
    QCoreApplication::processEvents();
    // Lets anything queued run, so a late acknowledgement would show up in the count.
    QCOMPARE(book.snapshot().unacknowledged(), 2);

    // Asked again, answered: recorded as given, and not asked again this session.
    QTest::mouseClick(window->cmdAcknowledge, Qt::LeftButton);
    QTRY_COMPARE(window->countText(), QStringLiteral("2 alarms, 1 not acknowledged"));
    QTest::mouseClick(window->cmdAcknowledgeAll, Qt::LeftButton);
    QTRY_COMPARE(window->countText(), QStringLiteral("2 alarms, all acknowledged"));
    // Only two prompts: the cancelled one and the answered one. Acknowledge all reuses the name
    // already given.
    QCOMPARE(prompter.prompts.size(), 2);
    QCOMPARE(refused.size(), 1);
    for (const AlarmEntry& entry : book.snapshot().active)
        QCOMPARE(entry.by, QStringLiteral("Ann Lee"));
}

QTEST_MAIN(TestAlarmWindows)
#include "tst_alarmwindows.moc"
