// The monitor's ring keeps the newest rows in order and counts the ones it
// dropped; the tap hands rows on in batches.

#include "busmonitor/BusRing.h"
#include "busmonitor/BusTap.h"

#include <QTest>

class TestBusRing : public QObject {
    Q_OBJECT
private slots:
    void keepsTheNewest_data();
    void keepsTheNewest();
    void clearForgetsRowsAndCount();
    void tapHandsOnBatches();
};

void TestBusRing::keepsTheNewest_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::addColumn<QList<int>>("kept");
    QTest::addColumn<int>("dropped");

    // The kept column lists the surviving row times, oldest first, and dropped is the count the
    // ring reports.
    QTest::newRow("empty") << 3 << 0 << QList<int>{} << 0;
    QTest::newRow("below capacity") << 3 << 2 << QList<int>{1, 2} << 0;
    QTest::newRow("full") << 3 << 3 << QList<int>{1, 2, 3} << 0;
    QTest::newRow("one over") << 3 << 4 << QList<int>{2, 3, 4} << 1;
    QTest::newRow("wrapped twice") << 3 << 8 << QList<int>{6, 7, 8} << 5;
    // The kept list is empty, so only the count, order and newest-row checks apply: 10005 rows
    // into 10000 places drop 5.
    QTest::newRow("monitor size") << 10000 << 10005 << QList<int>{} << 5;
}

void TestBusRing::keepsTheNewest()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);
    QFETCH(QList<int>, kept);
    QFETCH(int, dropped);

    BusRing ring(capacity);
    // Row times 1, 2, 3 and so on record append order, so the ring's contents can be checked by
    // time alone.
    for (int i = 1; i <= appended; ++i) {
        BusRow row;
        row.timeMs = i;
        ring.append(row);
    }
    const BusRows rows = ring.rows();
    QCOMPARE(ring.dropped(), dropped);
    QCOMPARE(rows.size(), std::min(capacity, appended));
    // Consecutive times prove the kept rows are in order with no gap between them.
    for (int i = 1; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).timeMs, rows.at(i - 1).timeMs + 1);
    // The last row must be the last one appended, so any rows dropped were the oldest.
    if (!rows.isEmpty())
        QCOMPARE(int(rows.last().timeMs), appended);
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(int(rows.at(i).timeMs), kept.at(i));
}

void TestBusRing::clearForgetsRowsAndCount()
{
    // Capacity 2 with five appends drops 3 before clear, so a dropped count of zero shows that
    // clear resets the count too.
    BusRing ring(2);
    for (int i = 0; i < 5; ++i)
        ring.append(BusRow());
    ring.clear();
    QCOMPARE(ring.size(), 0);
    QCOMPARE(ring.dropped(), 0);
    BusRow row;
    row.timeMs = 7;
    ring.append(row);
    QCOMPARE(ring.rows().size(), 1);
    // timeMs is a double, hence 7.0.
    QCOMPARE(ring.rows().first().timeMs, 7.0);
}

void TestBusRing::tapHandsOnBatches()
{
    BusTap tap(4);
    // As a window gets them: queued to this thread.
    QList<BusRows> batches;
    QList<qint64> dropped;
    QObject window;
    // Each emission records its batch and the running dropped count, with window as the receiver's
    // context.
    connect(&tap, &BusTap::rowsAdded, &window, [&](const BusRows& rows, qint64 droppedSoFar) {
        batches.append(rows);
        dropped.append(droppedSoFar);
    });
    // Sends six polls to units 01 to 06. rightJustified pads a single digit to two, for example 1
    // to 01.
    for (int unit = 1; unit <= 6; ++unit)
        tap.frameSent("\x01" + QByteArray::number(unit).rightJustified(2, '0') + "\x02\x05\x03");
    QCoreApplication::processEvents();
    QCOMPARE(batches.size(), 0); // nothing before the batch timer runs
    // QTRY_COMPARE keeps the event loop running until the batch arrives or its timeout passes.
    QTRY_COMPARE(batches.size(), 1);
    const BusRows& batch = batches.first();
    QCOMPARE(batch.size(), 4); // bounded like the ring
    QCOMPARE(batch.last().address, QByteArray("06"));
    // Units 01 and 02 fall outside the 4-row bound, so the batch runs from 03 to 06 with a dropped
    // count of 2, and the tap's own snapshot and count agree.
    QCOMPARE(dropped.first(), 2);
    QCOMPARE(tap.snapshot().first().address, QByteArray("03"));
    QCOMPARE(tap.dropped(), 2);
}

QTEST_GUILESS_MAIN(TestBusRing)
#include "tst_busring.moc"
