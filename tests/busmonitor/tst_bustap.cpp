// The tap writes the bus down and its keeper cuts rows from that on a thread
// of its own: the rows are those the frame reader makes of the same events,
// wherever a hand-over falls; bytes read in one turn of the event loop share
// its time; a frame that never ends is shown once the bus has been quiet; and
// the window's side works from another thread than the bus's.

#include "busmonitor/BusRowKeeper.h"
#include "busmonitor/BusRowReader.h"
#include "busmonitor/BusRowText.h"
#include "busmonitor/BusTap.h"
#include "busmonitor/BusTapeRecorder.h"

#include <QTest>
#include <QThread>

namespace {

constexpr int patienceMs = 5000;

// One step of the bus: a frame sent, or a byte received, at a time.
struct Step {
    bool sent = false;
    QByteArray frame;
    char byte = 0;
    bool toTerminal = false;
    double timeMs = 0;
};

// 'S' a frame sent, 'R' bytes received in normal operation, 'T' bytes
// received in a maintenance mode; each event one millisecond after the last.
QList<Step> steps(const QByteArrayList& events)
{
    QList<Step> out;
    double ms = 0;
    for (const QByteArray& event : events) {
        ms += 1;
        if (event.at(0) == 'S') {
            out.append({true, event.mid(1), 0, false, ms});
            continue;
        }
        for (const char byte : event.mid(1))
            out.append({false, {}, byte, event.at(0) == 'T', ms});
    }
    return out;
}

QString text(const BusRow& row)
{
    return QStringList{QString::number(row.timeMs), BusRowText::direction(row.direction),
                       BusRowText::named(row.bytes), QString::fromLatin1(row.address),
                       BusRowText::named(row.payload), QString::fromLatin1(row.polled),
                       BusRowText::kind(row.kind), BusRowText::faults(row.faults)}
        .join(QLatin1Char('|'));
}

QStringList texts(const BusRows& rows)
{
    QStringList out;
    for (const BusRow& row : rows)
        out << text(row);
    return out;
}

// The batches a window would get: queued to the thread this lives on.
class Batches : public QObject {
public:
    explicit Batches(BusTap& tap)
    {
        connect(&tap, &BusTap::rowsAdded, this, [this](const BusRows& batch, qint64 dropped) {
            rows += batch;
            lastDropped = dropped;
            ++count;
        });
    }
    BusRows rows;
    qint64 lastDropped = 0;
    int count = 0;
};

const QByteArray poll05 = "\x01" "05\x02\x05\x03";
const QByteArray poll06 = "\x01" "06\x02\x05\x03";

} // namespace

class TestBusTap : public QObject {
    Q_OBJECT
private slots:
    void keeperCutsAsTheReaderDoes_data();
    void keeperCutsAsTheReaderDoes();
    void bytesOfOneTurnShareItsTime();
    void frameWithoutEndIsShownAfterQuiet();
    void worksFromTheBusThread();
};

void TestBusTap::keeperCutsAsTheReaderDoes_data()
{
    QTest::addColumn<QByteArrayList>("events");

    QTest::newRow("polls and replies")
        << QByteArrayList{"S" + poll05, "R\x01" "05\x02\x15x\x03", "S" + poll06,
                          "R\x01" "06\x02" "ab\r\nq\x03", "S" + poll05, "R\x01" "09\x02\x15x\x03"};
    // The tape's own escape byte on the bus, followed by its tags.
    QTest::newRow("escape byte received")
        << QByteArrayList{"S" + poll05, "R\xff" "M\xff\xff" "F\x01\x02", "R\x01" "05\x02\xff" "F\x03",
                          "R\xff"};
    QTest::newRow("maintenance mode")
        << QByteArrayList{"S\x01" "12\x02/U\x03", "T\x1b[2J\x1b[1;1HMENU", "T\x1b[TD\x31\x12",
                          "R\x01" "12\x02\x15x\x03", "T\xff\x1b", "S\x01" "12\x02/X\x03"};
    QTest::newRow("cut and unended frames")
        << QByteArrayList{"S" + poll05, "R\x01" "05\x02\x15x", "S" + poll06,
                          "R\x01" "06\x02\x15y\x03", "S" + poll05, "R\x01" "05\x02" "ab"};
}

void TestBusTap::keeperCutsAsTheReaderDoes()
{
    QFETCH(QByteArrayList, events);
    const QList<Step> bus = steps(events);
    const double endMs = bus.last().timeMs + BusRowReader::frameQuietMs;

    BusRowReader reader;
    BusRows expected;
    for (const Step& step : bus)
        expected += step.sent ? reader.frameSent(step.frame, step.timeMs)
                              : reader.byteReceived(step.byte, step.toTerminal, step.timeMs);
    expected += reader.closeQuiet(endMs);
    QVERIFY(expected.size() >= 4);

    // Handed over in two tapes, split before every step in turn; written down
    // as the tap does, a mark where the time or the mode changes.
    for (qsizetype split = 0; split <= bus.size(); ++split) {
        BusTapeRecorder recorder;
        BusRowKeeper keeper(1000);
        bool fresh = true;
        double timeMs = 0;
        bool toTerminal = false;
        for (qsizetype i = 0; i < bus.size(); ++i) {
            const Step& step = bus.at(i);
            if (i == split) {
                keeper.hand(recorder.take(timeMs));
                fresh = true;
            }
            const bool modeChanges = !step.sent && step.toTerminal != toTerminal;
            if (fresh || step.timeMs != timeMs || modeChanges) {
                timeMs = step.timeMs;
                toTerminal = step.sent ? toTerminal : step.toTerminal;
                recorder.mark(timeMs, toTerminal);
                fresh = false;
            }
            if (step.sent)
                recorder.frame(step.frame);
            else
                recorder.byte(step.byte);
        }
        keeper.hand(recorder.take(endMs));
        // Asked before the keeper's thread had its turn: the asker cuts.
        const BusRows kept = keeper.snapshot();
        QCOMPARE(texts(kept), texts(expected));
        for (qsizetype i = 0; i < kept.size(); ++i)
            QCOMPARE(kept.at(i).sequence, i + 1);
        // The rows still go out in the keeper's next batch.
        BusRows batch;
        connect(&keeper, &BusRowKeeper::rowsAdded, this,
                [&batch](const BusRows& rows) { batch += rows; });
        QCoreApplication::processEvents();
        QCOMPARE(texts(batch), texts(expected));
    }
}

void TestBusTap::bytesOfOneTurnShareItsTime()
{
    BusTap tap;
    Batches batches(tap);
    const auto poll = [&tap](const QByteArray& enquiry, const QByteArray& reply) {
        tap.frameSent(enquiry);
        for (const char byte : reply)
            tap.byteReceived(byte, false);
    };
    poll(poll05, "\x01" "05\x02\x15x\x03");
    QTest::qWait(30); // the event loop turns
    poll(poll06, "\x01" "06\x02\x15y\x03");
    QTRY_COMPARE_WITH_TIMEOUT(batches.rows.size(), 4, patienceMs);

    const BusRows& rows = batches.rows;
    QCOMPARE(texts(rows).filter(QStringLiteral("|NAK|")).size(), 2);
    QCOMPARE(rows.at(1).timeMs, rows.at(0).timeMs);
    QVERIFY2(rows.at(2).timeMs >= rows.at(0).timeMs + 30, qPrintable(text(rows.at(2))));
    QCOMPARE(rows.at(3).timeMs, rows.at(2).timeMs);
}

void TestBusTap::frameWithoutEndIsShownAfterQuiet()
{
    BusTap tap;
    Batches batches(tap);
    tap.frameSent(poll05);
    for (const char byte : QByteArray("\x01" "05\x02" "ab"))
        tap.byteReceived(byte, false);
    QVERIFY(!tap.resting());
    QTRY_COMPARE_WITH_TIMEOUT(batches.rows.size(), 2, patienceMs);
    QCOMPARE(batches.rows.at(1).faults, int(BusRow::NoEtx));
    QCOMPARE(batches.rows.at(1).payload, QByteArray("ab"));

    // Then the tap rests until the bus speaks again.
    QTRY_VERIFY_WITH_TIMEOUT(tap.resting(), patienceMs);
    tap.frameSent(poll06);
    QVERIFY(!tap.resting());
    QTRY_COMPARE_WITH_TIMEOUT(batches.rows.size(), 3, patienceMs);
}

void TestBusTap::worksFromTheBusThread()
{
    QThread busThread;
    busThread.start();
    QObject onBus;
    onBus.moveToThread(&busThread);
    BusTap* tap = nullptr;
    QMetaObject::invokeMethod(&onBus, [&tap] { tap = new BusTap(4); },
                              Qt::BlockingQueuedConnection);
    Batches batches(*tap);
    QMetaObject::invokeMethod(&onBus, [tap] {
        for (const QByteArray& poll : {poll05, poll06, poll05, poll06, poll05, poll06})
            tap->frameSent(poll);
    }, Qt::BlockingQueuedConnection);

    QTRY_COMPARE_WITH_TIMEOUT(batches.rows.size(), 4, patienceMs);
    QCOMPARE(batches.lastDropped, 2);
    QCOMPARE(tap->dropped(), 2);
    const BusRows kept = tap->snapshot();
    QCOMPARE(kept.size(), 4);
    QCOMPARE(kept.last().sequence, 6);
    QCOMPARE(tap->clear(), 6);
    QCOMPARE(tap->snapshot().size(), 0);
    QCOMPARE(tap->dropped(), 0);

    QMetaObject::invokeMethod(&onBus, [tap] { delete tap; }, Qt::BlockingQueuedConnection);
    busThread.quit();
    QVERIFY(busThread.wait(patienceMs));
}

QTEST_GUILESS_MAIN(TestBusTap)
#include "tst_bustap.moc"
