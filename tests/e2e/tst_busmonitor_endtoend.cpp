// The bus monitor against the field-unit simulator: the damaged reply is in
// the monitor's table with its fault, the saved trace plays back through the
// simulator, and the console's log files of the replay equal the recorded ones.

#include "support/SimulatedBusConsole.h"
#include "support/SimulatorProcess.h"

#include "busmonitor/BusMonitorModel.h"
#include "busmonitor/BusRowText.h"
#include "busmonitor/BusTap.h"
#include "ui/Mdimain.h"
#include "ui/frmBusMonitor.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patienceMs = 30000;

// Every log file below `root`, by its path inside it.
QMap<QString, QByteArray> logFiles(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == QStringLiteral("Journal.txt"))
            continue; // the day's journal records times of events, not unit text
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

int lineCount(const QMap<QString, QByteArray>& files)
{
    int lines = 0;
    for (const QByteArray& content : files)
        lines += int(content.count('\n'));
    return lines;
}

// The row of the monitor's table that is the enquiry to unit 03 followed by
// the reply of unit 03 without STX; -1 when there is none yet.
int damagedReplyRow(const BusMonitorModel& model)
{
    for (int row = 1; row < model.rowCount(); ++row) {
        const BusRow& reply = model.rowAt(row);
        const BusRow& before = model.rowAt(row - 1);
        if (reply.direction == BusRow::Direction::Received && reply.faults == BusRow::NoStx &&
            reply.polled == "03" && before.kind == BusRow::Kind::Enquiry && before.address == "03")
            return row;
    }
    return -1;
}

} // namespace

class TestBusMonitorEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordSaveAndReplay();
    void unreadableTraceIsRefused();

private:
    QTemporaryDir m_dir;
};

void TestBusMonitorEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestBusMonitorEndToEnd::recordSaveAndReplay()
{
    const QString recordedLogs = m_dir.filePath(QStringLiteral("recorded"));
    const QString replayedLogs = m_dir.filePath(QStringLiteral("replayed"));
    const QString tracePath = m_dir.filePath(QStringLiteral("bus.trace"));
    QMap<QString, QByteArray> recorded;
    {
        qputenv("XDG_DATA_HOME", recordedLogs.toLocal8Bit());
        SimulatorProcess simulator;
        QVERIFY(simulator.start("unit 1 lines every 0.3 'One {n}'\n"
                                "unit 2 lines every 0.5 'Two {n}'\n"
                                "unit 3 lines every 0.4 'Three {n}'\n"
                                "damage 3 no-stx every 2\n",
                                {QStringLiteral("--piece"), QStringLiteral("4-9")}));
        SimulatedBusConsole bus(simulator.linkPath());
        bus.console.mainWindow()->subBusMonitor->trigger();
        settle(bus.console);
        frmBusMonitor* monitor = bus.console.busMonitorWindow();
        QVERIFY(monitor->isVisible());
        const BusMonitorModel& model = *monitor->model();

        QTRY_VERIFY_WITH_TIMEOUT(damagedReplyRow(model) >= 0, patienceMs);
        const int row = damagedReplyRow(model);
        QCOMPARE(model.index(row, BusMonitorModel::FaultColumn).data().toString(),
                 QStringLiteral("no STX"));
        QCOMPARE(model.index(row - 1, BusMonitorModel::KindColumn).data().toString(),
                 QStringLiteral("enquiry"));
        QVERIFY(model.index(row, BusMonitorModel::PayloadColumn)
                    .data()
                    .toString()
                    .startsWith(QStringLiteral("<SOH>03x")));
        // Every unit's first line is in: a unit whose slot keeps meeting its
        // damaged reply takes a few cycles longer.
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(logFiles(recordedLogs)) >= 6 &&
                                     logFiles(recordedLogs).size() == 3,
                                 patienceMs);

        // The bus falls silent before the trace is saved, so it holds every reply logged.
        bool closed = false;
        bus.onBus([&] { closed = bus.port.setPortOpen(false); });
        QVERIFY(closed);
        QTest::qWait(200);
        recorded = logFiles(recordedLogs);
        QVERIFY(monitor->saveTo(tracePath));
    }
    QFile trace(tracePath);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray saved = trace.readAll();
    QVERIFY(saved.contains("RX 01 '03' 02 05 03  poll 03"));
    QVERIFY(saved.contains("' wire 01 \"03x\" 15"));
    QVERIFY(saved.contains("NAK, no STX\n"));
    QCOMPARE(recorded.size(), 3);

    qputenv("XDG_DATA_HOME", replayedLogs.toLocal8Bit());
    SimulatorProcess replay;
    QVERIFY(replay.start("", {QStringLiteral("--replay"), tracePath}));
    SimulatedBusConsole bus(replay.linkPath());
    QTRY_COMPARE_WITH_TIMEOUT(logFiles(replayedLogs), recorded, patienceMs);
    // The damaged reply came back damaged.
    QVERIFY(replay.trace().contains(QStringLiteral("' wire 01 \"03x\" 15")));
}

void TestBusMonitorEndToEnd::unreadableTraceIsRefused()
{
    const QString path = m_dir.filePath(QStringLiteral("broken.trace"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# a trace\n   12.000 TX '05' wire 01 \"05\" 02 ZZ 03  NAK\n");
    file.close();
    QProcess simulator;
    const QString program =
        qEnvironmentVariable("TAVRIX_BIN_DIR") + QStringLiteral("/sim/tavrix-unitsim");
    simulator.start(program, {QStringLiteral("--replay"), path, QStringLiteral("--link"),
                              m_dir.filePath(QStringLiteral("ttyNONE"))});
    QVERIFY(simulator.waitForFinished(10000));
    QCOMPARE(simulator.exitCode(), 2);
    const QString message = QString::fromLocal8Bit(simulator.readAllStandardError());
    QVERIFY2(message.contains(QStringLiteral("line 2: unreadable bytes")), qPrintable(message));
}

QTEST_MAIN(TestBusMonitorEndToEnd)
#include "tst_busmonitor_endtoend.moc"
