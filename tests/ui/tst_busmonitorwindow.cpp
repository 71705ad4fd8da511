// The bus monitor window over a real tap: Save writes the rows the filters
// show and says so, the hex pane follows the filter, and the count says what
// it means while the table is paused.

#include "busmonitor/BusMonitorModel.h"
#include "busmonitor/BusTap.h"
#include "ui/frmBusMonitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patienceMs = 10000;

// Unit 01 answers NAK; unit 03's reply lacks its STX.
void pollTwoUnits(BusTap& tap)
{
    tap.frameSent(QByteArray("\x01" "01\x02\x05\x03"));
    for (const char byte : QByteArray("\x01" "01\x02\x15x\x03"))
        tap.byteReceived(byte, false);
    QTest::qWait(5);
    tap.frameSent(QByteArray("\x01" "03\x02\x05\x03"));
    for (const char byte : QByteArray("\x01" "03x\x15x\x03"))
        tap.byteReceived(byte, false);
    QTest::qWait(5);
}

// The timed lines of a saved trace, its header comments left out.
QList<QByteArray> traceRows(const QByteArray& trace)
{
    QList<QByteArray> rows;
    for (const QByteArray& line : trace.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            rows.append(line);
    return rows;
}

int rowWithFault(const BusMonitorModel& model, bool fault)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.rowAt(row).hasFault() == fault)
            return row;
    return -1;
}

} // namespace

class TestBusMonitorWindow : public QObject {
    Q_OBJECT
private slots:
    void saveWritesWhatTheFiltersShow_data();
    void saveWritesWhatTheFiltersShow();
    void hexPaneFollowsTheFilter();
    void droppedCountExplainsItselfWhilePaused();
};

void TestBusMonitorWindow::saveWritesWhatTheFiltersShow_data()
{
    QTest::addColumn<bool>("faultsOnly");
    QTest::addColumn<int>("unitIndex"); // of cmbUnit: 0 all units, 1 + n unit n
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("caption");
    QTest::newRow("no filter") << false << 0 << 4 << QStringLiteral("every row kept");
    QTest::newRow("faults only") << true << 0 << 1 << QStringLiteral("only frames with a fault");
    QTest::newRow("unit 01") << false << 2 << 2 << QStringLiteral("unit 01");
    QTest::newRow("unit 01, faults only") << true << 2 << 0 << QStringLiteral("unit 01, only");
}

void TestBusMonitorWindow::saveWritesWhatTheFiltersShow()
{
    QFETCH(bool, faultsOnly);
    QFETCH(int, unitIndex);
    QFETCH(int, rows);
    QFETCH(QString, caption);
    QTemporaryDir dir;
    BusTap tap;
    frmBusMonitor window(tap);
    pollTwoUnits(tap);
    QTRY_COMPARE_WITH_TIMEOUT(window.model()->keptCount(), 4, patienceMs);

    window.chkFaults->setChecked(faultsOnly);
    window.cmbUnit->setCurrentIndex(unitIndex);
    QCOMPARE(window.model()->rowCount(), rows);
    const QString path = dir.filePath(QStringLiteral("bus.trace"));
    QVERIFY(window.saveTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray trace = file.readAll();
    QCOMPARE(traceRows(trace).size(), rows);
    for (const QByteArray& line : traceRows(trace)) {
        if (faultsOnly)
            QVERIFY2(line.contains("no STX"), line.constData());
        if (unitIndex == 2)
            QVERIFY2(line.contains("'01'"), line.constData());
    }
    // A filtered trace says so in its head; the whole one does not.
    QCOMPARE(trace.contains("# only the rows that passed the filters: "),
             faultsOnly || unitIndex != 0);
    QVERIFY2(window.saveCaption().contains(caption), qPrintable(window.saveCaption()));
}

void TestBusMonitorWindow::hexPaneFollowsTheFilter()
{
    BusTap tap;
    frmBusMonitor window(tap);
    pollTwoUnits(tap);
    QTRY_COMPARE_WITH_TIMEOUT(window.model()->keptCount(), 4, patienceMs);
    const BusMonitorModel& model = *window.model();

    // A row without fault in the pane: the fault filter hides it, and the pane empties.
    window.tblFrames->setCurrentIndex(window.tblFrames->model()->index(rowWithFault(model, false), 0));
    QVERIFY(!window.txtHex->toPlainText().isEmpty());
    window.chkFaults->setChecked(true);
    QCOMPARE(window.txtHex->toPlainText(), QString());

    // The damaged reply in the pane: it stays there, and stays the current row,
    // while the filter changes around it.
    window.tblFrames->setCurrentIndex(window.tblFrames->model()->index(rowWithFault(model, true), 0));
    const QString shown = window.txtHex->toPlainText();
    QVERIFY(shown.contains(QStringLiteral("78"))); // the 'x' in place of STX
    window.chkFaults->setChecked(false);
    QCOMPARE(window.txtHex->toPlainText(), shown);
    QVERIFY(model.rowAt(window.tblFrames->currentIndex().row()).hasFault());
}

void TestBusMonitorWindow::droppedCountExplainsItselfWhilePaused()
{
    BusTap tap(4); // a small ring: the fourth poll drops the first rows
    frmBusMonitor window(tap);
    pollTwoUnits(tap);
    QTRY_COMPARE_WITH_TIMEOUT(window.model()->keptCount(), 4, patienceMs);
    QVERIFY(!window.lblCount->text().contains(QStringLiteral("dropped")));

    window.cmdPause->click();
    pollTwoUnits(tap);
    QTRY_VERIFY_WITH_TIMEOUT(tap.dropped() > 0 &&
                                 window.lblCount->text().contains(QStringLiteral("dropped")),
                             patienceMs);
    const QString text = window.lblCount->text();
    QVERIFY2(text.startsWith(QStringLiteral("Paused at 4 rows, 4 new rows wait for Resume")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("keeps the newest")), qPrintable(text));

    window.cmdPause->click();
    QCOMPARE(window.model()->keptCount(), 8);
    QVERIFY(!window.lblCount->text().startsWith(QStringLiteral("Paused")));
}

QTEST_MAIN(TestBusMonitorWindow)
#include "tst_busmonitorwindow.moc"
