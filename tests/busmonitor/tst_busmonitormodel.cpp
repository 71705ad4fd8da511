// The bus monitor's table without a window: filters by unit, direction and
// fault, pause, and the bound on the rows kept.

#include "busmonitor/BusMonitorModel.h"
#include "busmonitor/BusRowReader.h"

#include <QTest>

namespace {

// Polls of units 01, 02, 03: 01 answers NAK, 02 answers without STX, 03 is
// answered for by unit 09.
BusRows sampleBus()
{
    // Sent frames and received bytes share one clock, and each step adds a millisecond, so every
    // row is later than the one before it.
    BusRowReader reader;
    BusRows rows;
    double ms = 0;
    // Feeds a reply one byte at a time. The false argument is normal operation rather than a
    // maintenance mode, and each call may yield no rows or a finished one.
    const auto receive = [&](const QByteArray& bytes) {
        for (const char b : bytes)
            rows += reader.byteReceived(b, false, ms += 1);
    };
    // A poll is SOH, a two-digit address, STX, ENQ and ETX. The literal is split after "\x01" so
    // that the hex escape does not swallow the address digits.
    rows += reader.frameSent("\x01" "01\x02\x05\x03", ms += 1);
    receive("\x01" "01\x02\x15x\x03");
    rows += reader.frameSent("\x01" "02\x02\x05\x03", ms += 1);
    // The y stands where STX belongs, which makes this reply the faulty row at index 3.
    receive("\x01" "02y\x15x\x03");
    rows += reader.frameSent("\x01" "03\x02\x05\x03", ms += 1);
    // The six rows come out in the order s01, r01, s02, r02, s03, r09, and the tests below index
    // them by that order.
    receive("\x01" "09\x02\x15x\x03");
    return rows;
}

// Turns each visible row into the first letter of its direction text plus its address, such as s01
// or r09, so a filtered table can be compared as one list.
QStringList shown(const BusMonitorModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, BusMonitorModel::DirectionColumn).data().toString().left(1) +
                   model.index(row, BusMonitorModel::AddressColumn).data().toString();
    return out;
}

} // namespace

class TestBusMonitorModel : public QObject {
    Q_OBJECT
private slots:
    void filters_data();
    void filters();
    void faultRowsAreMarked();
    void pauseHoldsRowsBack();
    void keepsTheNewestRows();
    void copiesRowsAsText();
    void batchRepeatingTheSnapshotIsTakenOnce();
    void rowsClearedOnTheirWayStayGone();
};

// A unit of -1 leaves the unit filter off. The direction is stored as an int and converted back to
// the enum in filters().
void TestBusMonitorModel::filters_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("faultsOnly");
    QTest::addColumn<QStringList>("expected");

    using D = BusMonitorModel::DirectionFilter;
    QTest::newRow("everything") << -1 << int(D::Both) << false
                                << QStringList{"s01", "r01", "s02", "r02", "s03", "r09"};
    QTest::newRow("sent") << -1 << int(D::Sent) << false << QStringList{"s01", "s02", "s03"};
    QTest::newRow("received") << -1 << int(D::Received) << false
                              << QStringList{"r01", "r02", "r09"};
    // Only r02 (no STX) and r09 (names another unit) carry faults. The NAK in r01 is a reply kind,
    // not a fault, and sent rows have none.
    QTest::newRow("faults") << -1 << int(D::Both) << true << QStringList{"r02", "r09"};
    QTest::newRow("unit 02") << 2 << int(D::Both) << false << QStringList{"s02", "r02"};
    // The stray reply is listed with the unit polled and with the unit it names.
    QTest::newRow("unit 03") << 3 << int(D::Both) << false << QStringList{"s03", "r09"};
    // Filtering on unit 09 finds the stray reply but not the poll of 03.
    QTest::newRow("unit 09") << 9 << int(D::Both) << false << QStringList{"r09"};
    // Unit 01 has only a clean poll and a NAK reply, so no rows remain.
    QTest::newRow("unit 01 faults") << 1 << int(D::Both) << true << QStringList{};
    QTest::newRow("unit 02 received faults") << 2 << int(D::Received) << true
                                             << QStringList{"r02"};
}

void TestBusMonitorModel::filters()
{
    QFETCH(int, unit);
    QFETCH(int, direction);
    QFETCH(bool, faultsOnly);
    QFETCH(QStringList, expected);

    BusMonitorModel model;
    // Filters set before and after the rows arrive give the same table.
    BusMonitorModel early;
    early.setUnitFilter(unit);
    early.setDirectionFilter(BusMonitorModel::DirectionFilter(direction));
    early.setFaultsOnly(faultsOnly);
    // Appending one row per call makes each row meet the filters as it arrives, while model is
    // filtered after a single batch.
    for (const BusRow& row : sampleBus())
        early.appendRows({row});
    model.appendRows(sampleBus());
    model.setUnitFilter(unit);
    model.setDirectionFilter(BusMonitorModel::DirectionFilter(direction));
    model.setFaultsOnly(faultsOnly);
    QCOMPARE(shown(model), expected);
    QCOMPARE(shown(early), expected);
}

void TestBusMonitorModel::faultRowsAreMarked()
{
    BusMonitorModel model;
    model.appendRows(sampleBus());
    // Row 1 is r01 and row 3 is r02. FaultRole is asked of column 0, not of the fault column.
    QCOMPARE(model.index(1, 0).data(BusMonitorModel::FaultRole).toBool(), false);
    QCOMPARE(model.index(3, 0).data(BusMonitorModel::FaultRole).toBool(), true);
    QCOMPARE(model.index(3, BusMonitorModel::FaultColumn).data().toString(),
             QStringLiteral("no STX"));
}

void TestBusMonitorModel::pauseHoldsRowsBack()
{
    BusMonitorModel model;
    const BusRows rows = sampleBus();
    // Two rows go in before the pause. While paused, rowCount stays at 2, and unpausing adds the
    // held four after them in their order.
    model.appendRows(rows.mid(0, 2));
    model.setPaused(true);
    model.appendRows(rows.mid(2));
    QCOMPARE(model.rowCount(), 2);
    model.setPaused(false);
    QCOMPARE(shown(model), (QStringList{"s01", "r01", "s02", "r02", "s03", "r09"}));
}

void TestBusMonitorModel::keepsTheNewestRows()
{
    // With a bound of 4 rows and six appended, s01 and r01 are dropped.
    BusMonitorModel model(4);
    model.setDirectionFilter(BusMonitorModel::DirectionFilter::Received);
    model.appendRows(sampleBus()); // six rows: the first two go
    QCOMPARE(shown(model), (QStringList{"r02", "r09"}));
    // allRows ignores the filters and counts every row kept, while rowCount sees only the received
    // ones.
    QCOMPARE(model.allRows().size(), 4);
    model.setDirectionFilter(BusMonitorModel::DirectionFilter::Both);
    QCOMPARE(shown(model), (QStringList{"s02", "r02", "s03", "r09"}));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
}

void TestBusMonitorModel::copiesRowsAsText()
{
    BusMonitorModel model;
    model.appendRows(sampleBus());
    // Takes rows 1 and 3 (r01 and r02). The text has no trailing newline, so the split yields
    // exactly two lines.
    const QStringList lines = model.text({1, 3}).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    // Fields are tab-separated and end with direction, address, shown bytes, kind and faults. The
    // leading fields are not compared, and r01's empty fault field leaves a trailing tab.
    QVERIFY(lines.at(0).endsWith(QStringLiteral("\treceived\t01\t<NAK>x\tNAK\t")));
    // Without STX the whole frame is shown, SOH and ETX included, yet the kind is still read as
    // NAK.
    QVERIFY(lines.at(1).endsWith(
        QStringLiteral("\treceived\t02\t<SOH>02y<NAK>x<ETX>\tNAK\tno STX")));
}

void TestBusMonitorModel::batchRepeatingTheSnapshotIsTakenOnce()
{
    // A window opened between a row's arrival and its batch gets it twice.
    BusRows rows = sampleBus();
    // Sequence numbers 1 to 6 let the model tell a row it already holds from a new one.
    for (int i = 0; i < rows.size(); ++i)
        rows[i].sequence = i + 1;
    BusMonitorModel model;
    // The snapshot holds sequences 1 to 3, the held batch holds 2 to 4 and the last batch holds 3
    // to 6. Each overlap must be skipped for every row to appear once.
    model.setRows(rows.mid(0, 3));
    model.setPaused(true);
    model.appendRows(rows.mid(1, 3));
    model.setPaused(false);
    model.appendRows(rows.mid(2));
    QCOMPARE(shown(model), (QStringList{"s01", "r01", "s02", "r02", "s03", "r09"}));
}

void TestBusMonitorModel::rowsClearedOnTheirWayStayGone()
{
    // A batch already on its way when the tap forgot rows 1 to 4 brings some of them.
    BusRows rows = sampleBus();
    for (int i = 0; i < rows.size(); ++i)
        rows[i].sequence = i + 1;
    BusMonitorModel model;
    model.appendRows(rows.mid(0, 2));
    // Clears up to sequence 4. The later batch carries sequences 3 to 6, and only 5 and 6 (s03 and
    // r09) show.
    model.clear(4);
    QCOMPARE(model.rowCount(), 0);
    model.appendRows(rows.mid(2));
    QCOMPARE(shown(model), (QStringList{"s03", "r09"}));
}

QTEST_GUILESS_MAIN(TestBusMonitorModel)
#include "tst_busmonitormodel.moc"
