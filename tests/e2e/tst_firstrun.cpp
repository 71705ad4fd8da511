// The first run on a machine whose COM1 leads nowhere, with the simulator
// started as a user starts it (its link at the well-known place): the port
// picker, reached before the main window is shown, lists the simulator's
// link, and OK after the assignment polls the simulated bus. A port on which
// no unit answers says so in the status bar.

#include "support/BusWait.h"
#include "support/RecordingBeeper.h"
#include "support/RecordingPrompter.h"

#include "app/Console.h"
#include "link/Clock.h"
#include "link/SettingsStore.h"
#include "link/StatusNotices.h"
#include "link/port/QtSerialPortAdapter.h"
#include "monitor/UnitHealth.h"
#include "ui/Mdimain.h"
#include "ui/frmPorts.h"
#include "ui/frmSetting.h"

#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr int patienceMs = 20000;

// The simulator with the arguments a user gives it, its link left where it
// puts it by default; the path it prints first.
QString startSimulator(QProcess& simulator, const QStringList& arguments)
{
    simulator.start(qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/sim/tavrix-unitsim"),
                    arguments);
    if (!simulator.waitForStarted(5000))
        return {};
    while (!simulator.canReadLine())
        if (!simulator.waitForReadyRead(5000))
            return {};
    return QString::fromLocal8Bit(simulator.readLine()).trimmed();
}

// Waits until the status bar's first panel says `text`, as the bus tells it,
// for at most `deadlineMs`; true when it did.
bool noticeSaid(Console& console, const QString& text, int deadlineMs)
{
    QEventLoop loop;
    bool said = false;
    QObject::connect(&console.notices(), &StatusNotices::changed, &loop,
                     [&](const QString& shown) {
                         if (shown.contains(text)) {
                             said = true;
                             loop.quit();
                         }
                     });
    // Told before the wait began: the panel shows it already.
    QCoreApplication::processEvents();
    if (said || console.mainWindow()->statusPanelTexts().value(0).contains(text))
        return true;
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
    return said;
}

void stop(QProcess& simulator)
{
    simulator.terminate();
    if (!simulator.waitForFinished(3000))
        simulator.kill();
}

// The console on the real serial port, as main() makes it.
struct RealConsole {
    RealConsole() : console(EditionProfile::Full, prompter, port, beeper, clock) {}
    bool portOpen()
    {
        bool open = false;
        runOnBus(console, [&] { open = port.portOpen(); });
        return open;
    }

    RecordingPrompter prompter;
    RecordingBeeper beeper;
    Clock clock;
    QtSerialPortAdapter port;
    Console console;
};

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pickerLeadsToTheSimulator();
    void silentBusIsSaid();

private:
    QTemporaryDir m_dir;
    QString m_runtime;
};

void TestFirstRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    qputenv("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit());
}

void TestFirstRun::init()
{
    SettingsStore().setValue(QStringLiteral("Ports/COM1"),
                             m_dir.filePath(QStringLiteral("no-such-tty")));
}

void TestFirstRun::pickerLeadsToTheSimulator()
{
    QProcess simulator;
    const QString link = startSimulator(simulator, {QStringLiteral("--units"), QStringLiteral("1,5")});
    QCOMPARE(link, m_runtime + QStringLiteral("/tavrix-unitsim/ttyBUS"));

    RealConsole c;
    c.prompter.takeOffers = true; // the operator presses "Choose Port…" on the message
    c.console.start();
    frmSetting* settings = c.console.settingsWindow();
    settings->cmbOK_SR->click();
    settle(c.console);
    QVERIFY(!c.portOpen());
    QCOMPARE(c.prompter.prompts.size(), 1);
    QCOMPARE(c.prompter.offers, QStringList{QStringLiteral("Choose Port\u2026")});
    QVERIFY2(c.prompter.prompts.first().text.startsWith(QStringLiteral("COM1 = ") +
                                                        m_dir.filePath(QStringLiteral("no-such-tty"))),
             qPrintable(c.prompter.prompts.first().text));
    QVERIFY(!c.console.mainWindow()->isVisible());

    // The picker comes up over the settings window alone.
    frmPorts* picker = c.console.portsWindow();
    QVERIFY(picker->isVisible());
    QCOMPARE(picker->parentWidget(), settings);
    QTreeWidgetItem* listed = nullptr;
    for (int row = 0; row < picker->lstPorts->topLevelItemCount(); ++row)
        if (picker->lstPorts->topLevelItem(row)->text(0) == link)
            listed = picker->lstPorts->topLevelItem(row);
    QVERIFY2(listed, "the simulator's link is listed");
    picker->lstPorts->setCurrentItem(listed);
    QCOMPARE(picker->txtDevice->text(), link);
    picker->cmdAssign[0]->click();
    QCOMPARE(QtSerialPortAdapter::devicePath(1), link);

    settings->cmbOK_SR->click();
    settle(c.console);
    QVERIFY(c.portOpen());
    QVERIFY(c.console.mainWindow()->isVisible());
    const auto unitFiveAnswered = [&c] {
        bool answered = false;
        runOnBus(c.console, [&] { answered = c.console.health().counters(5).answers() > 0; });
        return answered;
    };
    QTRY_VERIFY_WITH_TIMEOUT(unitFiveAnswered(), patienceMs);
    QVERIFY(!c.console.mainWindow()->statusPanelTexts().value(0).contains(
        QStringLiteral("No unit answers")));
    stop(simulator);
}

void TestFirstRun::silentBusIsSaid()
{
    // Unit 40 lies outside the 32-unit range: the console hears nobody.
    QProcess simulator;
    const QString link = startSimulator(simulator, {QStringLiteral("--units"), QStringLiteral("40")});
    QVERIFY(!link.isEmpty());
    SettingsStore().setValue(QStringLiteral("Ports/COM1"), link);

    RealConsole c;
    c.console.start();
    c.console.settingsWindow()->cmbOK_SR->click();
    settle(c.console);
    QVERIFY(c.portOpen());
    const QString silent = QStringLiteral("No unit answers on COM1 (%1)").arg(link);
    QVERIFY2(noticeSaid(c.console, silent, patienceMs), qPrintable(silent));
    QVERIFY(c.console.mainWindow()->statusPanelTexts().value(0).contains(silent));
    stop(simulator);
}

QTEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
