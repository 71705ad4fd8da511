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

private:
    PrivateSessionBus m_bus;
    QDBusConnection connection(const QString& name)
    {
        return QDBusConnection::connectToBus(m_bus.address(), name);
    }
};

void TestDesktopNotifier::initTestCase()
{
    QVERIFY2(m_bus.start(), "dbus-daemon (package dbus) did not start");
}

void TestDesktopNotifier::noServiceNoNotificationNoError()
{
    DesktopNotifier notifier(connection(QStringLiteral("no-service")));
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
    QCOMPARE(first.hints.value(QStringLiteral("urgency")).toInt(), 2);
    // The full edition's own entry, not the delivered edition's.
    QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tavrix-full"));
    QVERIFY(first.actions.contains(QStringLiteral("default")));

    // A click on another client's notification is not ours.
    receiver.click(99);
    receiver.click(2);
    QVERIFY(activated.wait(10000));
    QTest::qWait(200);
    QCOMPARE(activated.size(), 1);
}

void TestDesktopNotifier::noBusAtAll()
{
    DesktopNotifier notifier(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    QVERIFY(!notifier.busConnected());
    notifier.notify(QStringLiteral("Alarm"), QStringLiteral("Address 12"));
    QCOMPARE(notifier.failed(), 1);
}

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
