// The technician's tools against the field-unit simulator: a remote keyboard
// session and a clock set and read back, driven through the real windows of
// the full edition and checked on the wire and on the screen.

#include "support/SimulatedBusConsole.h"
#include "support/SimulatorProcess.h"

#include "app/Console.h"
#include "maintenance/ClockSetup.h"
#include "ui/MaintenanceWindows.h"
#include "ui/Mdimain.h"
#include "ui/frmRemote.h"
#include "ui/frmSetTD.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>

#include "monitor/PollScheduler.h"

namespace {

constexpr int patienceMs = 15000;


// The user picks entry `index` of a list.
void pick(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

QString screenText(frmRemote* window)
{
    QString text;
    for (int row = 1; row <= 11; ++row) {
        for (int column = 0; column < 41; ++column) {
            const QString cell = window->cell(row, column)->text();
            text += cell.isEmpty() ? QStringLiteral(" ") : cell;
            if (window->isHighlighted(row, column))
                text += QLatin1Char('*');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

class TestMaintenanceEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void remoteKeyboardSession();
    void clockSetAndReadBack();
    void questionLeavesPollingRunning();

private:
    QTemporaryDir m_dir;
};

void TestMaintenanceEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
}

namespace {

bool maintenanceMode(SimulatedBusConsole& bus)
{
    bool mode = false;
    bus.onBus([&] { mode = bus.console.state().maintenanceMode; });
    return mode;
}

} // namespace

void TestMaintenanceEndToEnd::remoteKeyboardSession()
{
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 7\n"));
    SimulatedBusConsole bus(simulator.linkPath());
    QTRY_VERIFY_WITH_TIMEOUT(simulator.polledAddresses().size() > 3, patienceMs);

    bus.console.mainWindow()->subKeyborad->trigger();
    settle(bus.console);
    frmRemote* window = bus.console.maintenanceWindows().existingRemoteWindow();
    QVERIFY(window->isVisible());
    QVERIFY(window->combo32->isVisibleTo(window));
    pick(window->combo32, 7);

    // Programming, answered Yes: the unit draws its menu on the screen.
    bus.prompter.answers << true;
    window->CmdPRG[0]->click();
    settle(bus.console);
    QCOMPARE(bus.prompter.prompts.last().text,
             QStringLiteral("Do you want to select Address 07 for Programming right?"));
    QTRY_VERIFY_WITH_TIMEOUT(!screenText(window).trimmed().isEmpty(), patienceMs);
    QVERIFY(simulator.trace().contains(QStringLiteral("RX 01 '07' 02 \"]PROGRAMM\" 03")));
    QVERIFY(window->CmdPRG[1]->isEnabled());

    // Down moves the unit's selection: the highlighted row changes.
    const QString before = screenText(window);
    window->CmdPRG[2]->click();
    QTRY_VERIFY_WITH_TIMEOUT(simulator.trace().contains(QStringLiteral("RX 01 '07' 02 \"/D\" 03")),
                             patienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(window) != before, patienceMs);

    // Reset, answered Yes: sent in full, then the window hides and polling
    // starts again with the unaddressed enquiry.
    const int pollsBefore = simulator.polledAddresses().size();
    bus.prompter.answers << true;
    window->CmdPRG[4]->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), patienceMs);
    QVERIFY(simulator.trace().contains(QStringLiteral("RX 01 '07' 02 \"/R\" 03")));
    QVERIFY(!maintenanceMode(bus));
    QVERIFY(bus.console.mainWindow()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(simulator.polledAddresses().size() > pollsBefore + 2, patienceMs);
    const QStringList polled = simulator.polledAddresses();
    QCOMPARE(polled[pollsBefore], QString());
    QCOMPARE(polled[pollsBefore + 1], QStringLiteral("01"));
}

void TestMaintenanceEndToEnd::clockSetAndReadBack()
{
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 9\n"));
    SimulatedBusConsole bus(simulator.linkPath());

    bus.console.mainWindow()->subSetTD->trigger();
    settle(bus.console);
    frmSetTD* window = bus.console.maintenanceWindows().existingClockWindow();
    QVERIFY(window->isVisible());
    QVERIFY(maintenanceMode(bus));

    // 9 March 2024, 14:05:00 for unit 09.
    pick(window->ComboID[0], 9);
    pick(window->ComboMonth, 2);
    pick(window->ComboDate[2], 8);
    pick(window->ComboYear, 24);
    pick(window->ComboHour, 14);
    pick(window->ComboMinute, 5);
    pick(window->ComboSecond, 0);
    window->cmdSet->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        simulator.trace().contains(QStringLiteral("RX 01 '09' 02 \"<SETTIME090324140500\" 03")),
        patienceMs);

    // Show other values, then read the unit's clock back into the lists.
    pick(window->ComboYear, 30);
    pick(window->ComboHour, 2);
    settle(bus.console); // the lists show the picks before the unit's answer replaces them
    QCOMPARE(window->ComboYear->currentIndex(), 30);
    window->cmdRead->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->ComboYear->currentIndex(), 24, patienceMs);
    QCOMPARE(window->ComboMonth->currentIndex(), 2);
    QCOMPARE(window->ComboHour->currentIndex(), 14);
    QCOMPARE(window->ComboMinute->currentIndex(), 5);
    QVERIFY(window->ComboDate[2]->isVisibleTo(window));
    QCOMPARE(window->ComboDate[2]->currentIndex(), 8);

    // Closing the window ends the mode; polling resumes from its start.
    const int pollsBefore = simulator.polledAddresses().size();
    window->close();
    QVERIFY(!maintenanceMode(bus));
    QTRY_VERIFY_WITH_TIMEOUT(simulator.polledAddresses().size() > pollsBefore + 1, patienceMs);
    QCOMPARE(simulator.polledAddresses()[pollsBefore], QString());
}

// The remote keyboard's question stands when the clock set-up is closed
// under it: the mode ends, polling resumes at its pace while the box stands,
// and the answer, whose visit is over, sends nothing.
void TestMaintenanceEndToEnd::questionLeavesPollingRunning()
{
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 7\n"));
    SimulatedBusConsole bus(simulator.linkPath());
    Mdimain* main = bus.console.mainWindow();
    main->subSetTD->trigger();
    main->subKeyborad->trigger();
    settle(bus.console);
    QVERIFY(maintenanceMode(bus));
    frmRemote* window = bus.console.maintenanceWindows().existingRemoteWindow();
    QVERIFY(window && window->isVisible());
    pick(window->combo32, 7);
    settle(bus.console);

    // Each enquiry's moment, taken on the bus thread as it goes out.
    QMutex lock;
    QList<qint64> sent;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&bus.console.scheduler(), &PollScheduler::enquirySent,
                     &bus.console.scheduler(), [&] {
                         QMutexLocker locked(&lock);
                         sent << clock.elapsed();
                     }, Qt::DirectConnection);

    qint64 askedAt = -1, answeredAt = -1;
    bus.prompter.whileAsking = [&] {
        bus.console.maintenanceWindows().existingClockWindow()->close();
        // The mode ends on the bus and polling resumes; once its leaving is
        // behind it (the journal's line written and synced), polling keeps
        // its pace while the question stands.
        const auto enquiries = [&] {
            QMutexLocker locked(&lock);
            return sent.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(enquiries() > 25, patienceMs);
        {
            QMutexLocker locked(&lock);
            askedAt = sent.last();
        }
        QTest::qWait(3000); // the operator reads the question
        answeredAt = clock.elapsed();
    };
    bus.prompter.answers << true;
    window->CmdPRG[0]->click();
    QTRY_VERIFY_WITH_TIMEOUT(answeredAt >= 0, patienceMs);
    bus.prompter.whileAsking = nullptr;
    settle(bus.console);
    const int pollsAfterAnswer = simulator.polledAddresses().size();
    QTRY_VERIFY_WITH_TIMEOUT(simulator.polledAddresses().size() > pollsAfterAnswer + 2, patienceMs);
    QVERIFY(!simulator.trace().contains(QStringLiteral("]PROGRAMM")));
    QVERIFY(!window->isVisible());
    QVERIFY(!window->CmdPRG[1]->isEnabled());

    QMutexLocker locked(&lock);
    QList<qint64> meanwhile;
    for (qint64 at : sent)
        if (at >= askedAt && at <= answeredAt)
            meanwhile << at;
    QVERIFY2(meanwhile.size() > 30, qPrintable(QString::number(meanwhile.size())));
    qint64 widest = meanwhile.first() - askedAt;
    for (int i = 1; i < meanwhile.size(); ++i)
        widest = qMax(widest, meanwhile[i] - meanwhile[i - 1]);
    QVERIFY2(widest < 90, qPrintable(QStringLiteral("gap %1 ms").arg(widest)));
}

QTEST_MAIN(TestMaintenanceEndToEnd)
#include "tst_maintenance_endtoend.moc"
