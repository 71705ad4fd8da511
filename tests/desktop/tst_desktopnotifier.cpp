/*
 * Tests DesktopNotifier against a private dbus-daemon started once in initTestCase, with a
 * NotificationReceiver owning the notification service whenever a test needs one. Each test opens
 * its own named connection to that daemon, raises notifications and then waits on the notifier's
 * signals (answered, activated, withdrawn, settled) or polls its counters (delivered, failed,
 * callsWaiting), because the service's replies arrive asynchronously. The withdrawal tests compare
 * the keys the notifier keeps with the ids the receiver reports as closed and as still shown.
 */
#include "support/NotificationReceiver.h"
#include "support/PrivateSessionBus.h"

#include "desktop/DesktopNotifier.h"
#include "link/EditionProfile.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

// Desktop notifications on a session bus of the test's own, with a small
// receiver in the place of the desktop's notification service.
class TestDesktopNotifier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noServiceNoNotificationNoError();
    void notifiesAndHearsTheClick();
    void noBusAtAll();
    void withdrawsByKey();
    void withdrawnBeforeItsIdCame();
    void keepsABoundedNumber();
    void withdrawAllAtTheEnd();

private:
    PrivateSessionBus m_bus;
    // QDBusConnection hands back an existing connection when one of the same name is already open,
    // so each test passes a name of its own to get a separate connection.
    QDBusConnection connection(const QString& name)
    {
        return QDBusConnection::connectToBus(m_bus.address(), name);
    }
};

void TestDesktopNotifier::initTestCase()
{
    // Every test uses this bus's address; a failed start here stops the whole case at once instead
    // of letting each test time out.
    QVERIFY2(m_bus.start(), "dbus-daemon (package dbus) did not start");
}

void TestDesktopNotifier::noServiceNoNotificationNoError()
{
    DesktopNotifier notifier(connection(QStringLiteral("no-service")));
    // The bus is reachable, but no receiver exists here, so nobody owns the service: the call
    // fails asynchronously, answered carries false, failed counts 1 and delivered stays 0.
    QVERIFY(notifier.busConnected());
    QSignalSpy answered(&notifier, &DesktopNotifier::answered);
    notifier.notify(QStringLiteral("Alarm"), QStringLiteral("Address 12"));
    QVERIFY(answered.wait(10000));
    QCOMPARE(answered.at(0).at(0).toBool(), false);
    QCOMPARE(notifier.failed(), 1);
    QCOMPARE(notifier.delivered(), 0);
}

void TestDesktopNotifier::notifiesAndHearsTheClick()
{
    NotificationReceiver receiver(m_bus.address());
    QVERIFY(receiver.owned());
    DesktopNotifier notifier(connection(QStringLiteral("notifier")));
    notifier.setDesktopEntry(Edition::desktopEntry(EditionProfile::Full));
    QSignalSpy answered(&notifier, &DesktopNotifier::answered);
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);

    notifier.notify(QStringLiteral("Alarm: Address 12 (Boiler room)"),
                    QStringLiteral("FIRE <ZONE> 3 & more"));
    notifier.notify(QStringLiteral("Alarm: Address 05"), QStringLiteral("LOW PRESSURE"));
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 10000);
    QCOMPARE(notifier.delivered(), 2);
    QCOMPARE(receiver.calls.size(), 2);
    const NotificationReceiver::Call& first = receiver.calls.at(0);
    QCOMPARE(first.summary, QStringLiteral("Alarm: Address 12 (Boiler room)"));
    // The unit's text stays text for a service that reads markup.
    QCOMPARE(first.body, QStringLiteral("FIRE &lt;ZONE&gt; 3 &amp; more"));
    // Urgency 2 is the critical level of the freedesktop notification spec.
    QCOMPARE(first.hints.value(QStringLiteral("urgency")).toInt(), 2);
    // The full edition's own entry, not the delivered edition's.
    QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tavrix-full"));
    QVERIFY(first.actions.contains(QStringLiteral("default")));

    // A click on another client's notification is not ours.
    receiver.click(99);
    // Only the click on 2 should reach activated; the 200 ms wait after the first activation gives
    // a stray one from the click on 99 time to arrive before the count is checked.
    receiver.click(2);
    QVERIFY(activated.wait(10000));
    QTest::qWait(200);
    QCOMPARE(activated.size(), 1);
}

void TestDesktopNotifier::noBusAtAll()
{
    DesktopNotifier notifier(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    // The socket path does not exist, so the notifier sees no bus and counts the failure at once,
    // with no reply to wait for.
    QVERIFY(!notifier.busConnected());
    notifier.notify(QStringLiteral("Alarm"), QStringLiteral("Address 12"));
    QCOMPARE(notifier.failed(), 1);
}

void TestDesktopNotifier::withdrawsByKey()
{
    NotificationReceiver receiver(m_bus.address());
    QVERIFY(receiver.owned());
    DesktopNotifier notifier(connection(QStringLiteral("withdraw-key")));
    QSignalSpy withdrawn(&notifier, &DesktopNotifier::withdrawn);
    // The third argument is the key to withdraw by; the keyless third notification is delivered
    // but never appears in keys().
    notifier.notify(QStringLiteral("Alarm: Address 12"), QStringLiteral("FIRE"), 7);
    notifier.notify(QStringLiteral("Alarm: Address 05"), QStringLiteral("LOW"), 8);
    notifier.notify(QStringLiteral("Power back"), QStringLiteral("no key"));
    QTRY_COMPARE_WITH_TIMEOUT(notifier.delivered(), 3, 10000);
    QCOMPARE(notifier.keys(), (QList<quint64>{7, 8}));

    notifier.withdraw(8);
    QVERIFY(withdrawn.wait(10000));
    // calls keeps sending order, so index 1 is the notification raised with key 8.
    QCOMPARE(receiver.closed, QList<uint>{receiver.calls.at(1).id});
    QCOMPARE(notifier.keys(), QList<quint64>{7});
    // A key taken back already, one never used and the "no key" 0 close nothing.
    notifier.withdraw(8);
    notifier.withdraw(99);
    notifier.withdraw(0);
    notifier.withdraw(7);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.closed.size(), 2, 10000);
    QCOMPARE(receiver.closed.at(1), receiver.calls.at(0).id);
    // Once no call is waiting, any close sent for 8, 99 or 0 would already have reached the
    // receiver, so closed still holding 2 shows they sent none.
    QTRY_COMPARE_WITH_TIMEOUT(notifier.callsWaiting(), 0, 10000);
    QCOMPARE(receiver.closed.size(), 2);
    QCOMPARE(receiver.shownIds(), QList<uint>{receiver.calls.at(2).id});
}

void TestDesktopNotifier::withdrawnBeforeItsIdCame()
{
    NotificationReceiver receiver(m_bus.address());
    DesktopNotifier notifier(connection(QStringLiteral("withdraw-early")));
    QSignalSpy settled(&notifier, &DesktopNotifier::settled);
    // Acknowledged in the same breath as raised: the service has not answered yet.
    notifier.notify(QStringLiteral("Alarm: Address 12"), QStringLiteral("FIRE"), 3);
    // The Notify reply is still pending, so withdraw(3) drops the key at once, and the close can
    // only go out after the id comes back.
    QCOMPARE(notifier.callsWaiting(), 1);
    notifier.withdraw(3);
    QVERIFY(notifier.keys().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(receiver.closed.size(), 1, 10000);
    QCOMPARE(receiver.closed.at(0), receiver.calls.at(0).id);
    QTRY_COMPARE_WITH_TIMEOUT(notifier.callsWaiting(), 0, 10000);
    QVERIFY(!settled.isEmpty());
    QVERIFY(receiver.shownIds().isEmpty());
}

void TestDesktopNotifier::keepsABoundedNumber()
{
    NotificationReceiver receiver(m_bus.address());
    DesktopNotifier notifier(connection(QStringLiteral("withdraw-bound")));
    const int sent = DesktopNotifier::maxKept + 5;
    // Half of them before any id came, half after: both kinds of the oldest go.
    for (int i = 1; i <= sent; ++i) {
        notifier.notify(QStringLiteral("Alarm"), QString::number(i), quint64(i));
        if (i == sent / 2)
            QTRY_COMPARE_WITH_TIMEOUT(notifier.callsWaiting(), 0, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(notifier.callsWaiting(), 0, 10000);
    QCOMPARE(receiver.calls.size(), sent);
    QCOMPARE(notifier.keys().size(), DesktopNotifier::maxKept);
    // Keys 1 to 5 were pushed out oldest first, which leaves 6 as the oldest key kept.
    QCOMPARE(notifier.keys().first(), quint64(6));
    // The desktop holds no more of ours than we keep: the five oldest were taken back.
    QCOMPARE(receiver.shownIds().size(), DesktopNotifier::maxKept);
    // calls is in sending order, so indices 0 to 4 are the notifications of keys 1 to 5.
    for (int i = 0; i < 5; ++i)
        QVERIFY(receiver.closed.contains(receiver.calls.at(i).id));
    notifier.withdrawAll();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.shownIds().isEmpty(), 10000);
}

void TestDesktopNotifier::withdrawAllAtTheEnd()
{
    NotificationReceiver receiver(m_bus.address());
    DesktopNotifier notifier(connection(QStringLiteral("withdraw-all")));
    notifier.notify(QStringLiteral("Alarm: Address 12"), QStringLiteral("FIRE"), 1);
    notifier.notify(QStringLiteral("Alarm: Address 05"), QStringLiteral("LOW"));
    QTRY_COMPARE_WITH_TIMEOUT(notifier.delivered(), 2, 10000);
    // Sent after delivered reached 2, so its reply is still outstanding when withdrawAll runs;
    // settled then marks that every pending call, including this late one's close, has finished.
    notifier.notify(QStringLiteral("Alarm: Address 20"), QStringLiteral("SMOKE"), 2); // id not yet in
    QSignalSpy settled(&notifier, &DesktopNotifier::settled);
    notifier.withdrawAll();
    QVERIFY(notifier.callsWaiting() > 0);
    QVERIFY(settled.wait(10000));
    QCOMPARE(notifier.callsWaiting(), 0);
    QCOMPARE(receiver.calls.size(), 3);
    QVERIFY(receiver.shownIds().isEmpty());
    QVERIFY(notifier.keys().isEmpty());

    // Ended: nothing new goes out.
    notifier.notify(QStringLiteral("Alarm: Address 30"), QStringLiteral("late"), 4);
    // After withdrawAll the notifier sends nothing: no call is waiting and key 4 is not kept.
    QCOMPARE(notifier.callsWaiting(), 0);
    QVERIFY(notifier.keys().isEmpty());
}

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
