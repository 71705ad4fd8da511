// Byte strings on the bus to the rows a technician reads: good frames of each
// kind in both directions, and each kind of damage.

#include "busmonitor/BusRowReader.h"
#include "busmonitor/BusRowText.h"

#include <QTest>

namespace {

// One event per entry: 'S' a frame sent, 'R' bytes received in normal
// operation, 'T' bytes received in a maintenance mode; the bytes follow.
QStringList readRows(const QByteArrayList& events)
{
    // One reader sees the whole event list, so a sent frame can give context to the replies that
    // follow it.
    BusRowReader reader;
    BusRows rows;
    double ms = 0;
    for (const QByteArray& event : events) {
        // Drops the tag letter and keeps only the bytes on the bus.
        const QByteArray bytes = event.mid(1);
        if (event.at(0) == 'S') {
            rows += reader.frameSent(bytes, ms += 1);
            continue;
        }
        for (const char byte : bytes)
            rows += reader.byteReceived(byte, event.at(0) == 'T', ms += 1);
    }
    // A call one quiet interval after the last byte closes any frame still open, which is how the
    // never-ended, screen-output and clock-reply rows come out.
    rows += reader.closeQuiet(ms + BusRowReader::frameQuietMs);
    QStringList out;
    for (const BusRow& row : rows) {
        // The row format is direction|address|shown|kind|faults, and an empty fault list leaves a
        // trailing bar.
        QString text = BusRowText::direction(row.direction) + QLatin1Char('|') +
                       QString::fromLatin1(row.address) + QLatin1Char('|') +
                       BusRowText::shown(row) + QLatin1Char('|') + BusRowText::kind(row.kind) +
                       QLatin1Char('|') + BusRowText::faults(row.faults);
        // Received rows also carry the address of the poll they answer, which is blank until
        // something has been sent.
        if (row.direction == BusRow::Direction::Received)
            text += QLatin1Char('|') + QString::fromLatin1(row.polled);
        out << text;
    }
    return out;
}

// Two standard polls and the rows they produce, reused by the reply cases.
const QByteArray poll05 = "S\x01" "05\x02\x05\x03";
const QByteArray poll06 = "S\x01" "06\x02\x05\x03";
const QString sent05 = QStringLiteral("sent|05|<ENQ>|enquiry|");
const QString sent06 = QStringLiteral("sent|06|<ENQ>|enquiry|");

} // namespace

class TestBusRowReader : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
};

void TestBusRowReader::rows_data()
{
    QTest::addColumn<QByteArrayList>("events");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("enquiry") << QByteArrayList{poll05} << QStringList{sent05};
    // With no address digits the address stays empty, and no fault is raised.
    QTest::newRow("unaddressed enquiry")
        << QByteArrayList{"S\x01\x02\x05\x03"} << QStringList{"sent||<ENQ>|enquiry|"};
    QTest::newRow("key") << QByteArrayList{"S\x01" "12\x02/U\x03"}
                         << QStringList{"sent|12|/U|key|"};
    QTest::newRow("clock read") << QByteArrayList{"S\x01" "12\x02<READTIME\x03"}
                                << QStringList{"sent|12|<READTIME|clock read|"};
    QTest::newRow("clock set") << QByteArrayList{"S\x01" "12\x02<SETTIME311223235958\x03"}
                               << QStringList{"sent|12|<SETTIME311223235958|clock set|"};
    // A second SOH inside a sent frame ends the first one as an unknown frame with no ETX and
    // nothing shown, and the new frame is then read as usual.
    QTest::newRow("frame replaced half-way")
        << QByteArrayList{"S\x01" "05\x02" "\x01" "05\x02/R\x03"}
        << QStringList{"sent|05||unknown|no ETX", "sent|05|/R|key|"};
    // The kind is still read even though 77 is flagged as not a unit.
    QTest::newRow("sent to no unit") << QByteArrayList{"S\x01" "77\x02\x05\x03"}
                                     << QStringList{"sent|77|<ENQ>|enquiry|address not a unit"};

    QTest::newRow("NAK reply") << QByteArrayList{poll05, "R\x01" "05\x02\x15x\x03"}
                               << QStringList{sent05, "received|05|<NAK>x|NAK||05"};
    // CR and LF are shown by name, while printable bytes appear as themselves.
    QTest::newRow("text reply")
        << QByteArrayList{poll05, "R\x01" "05\x02" "ab\r\nq\x03"}
        << QStringList{sent05, "received|05|ab<CR><LF>q|text||05"};
    QTest::newRow("empty reply") << QByteArrayList{poll05, "R\x01" "05\x02\x03"}
                                 << QStringList{sent05, "received|05||empty||05"};
    QTest::newRow("alarm report")
        << QByteArrayList{poll05, "R\x01" "05\x02\x1b[1aFIRE\r\nx\x03"}
        << QStringList{sent05, "received|05|<ESC>[1aFIRE<CR><LF>x|alarm report||05"};
    QTest::newRow("alarm clear") << QByteArrayList{poll05, "R\x01" "05\x02\x1b[0a\r\nx\x03"}
                                 << QStringList{sent05, "received|05|<ESC>[0a<CR><LF>x|alarm clear||05"};
    // 0x7F and the bytes above it appear as \x escapes with uppercase hex.
    QTest::newRow("bytes above 127") << QByteArrayList{poll05, "R\x01" "05\x02\xe9\x7f\x80x\x03"}
                                     << QStringList{sent05, "received|05|\\xE9\\x7F\\x80x|text||05"};

    // With STX missing, the kind is still read as NAK.
    QTest::newRow("no STX") << QByteArrayList{poll05, "R\x01" "05x\x15t\x03"}
                            << QStringList{sent05, "received|05|<SOH>05x<NAK>t<ETX>|NAK|no STX|05"};
    // The reply to 05 is closed only by the SOH of the 06 reply, so its row follows sent06. It
    // started before poll06, so it gets no ETX fault only, not an after-the-next-enquiry fault.
    QTest::newRow("cut by the next SOH")
        << QByteArrayList{poll05, "R\x01" "05\x02\x15x", poll06, "R\x01" "06\x02\x15y\x03"}
        << QStringList{sent05, sent06, "received|05|<NAK>x|NAK|no ETX|05",
                       "received|06|<NAK>y|NAK||06"};
    // The quiet close ends the reply, which keeps its text kind and is marked as having no ETX.
    QTest::newRow("never ended") << QByteArrayList{poll05, "R\x01" "05\x02" "ab"}
                                 << QStringList{sent05, "received|05|ab|text|no ETX|05"};
    // A letter in the address and the number 64 are both flagged as not a unit, and the reply is
    // still tied to poll 06.
    QTest::newRow("address with a letter")
        << QByteArrayList{poll06, "R\x01" "6x\x02\x15t\x03"}
        << QStringList{sent06, "received|6x|<NAK>t|NAK|address not a unit|06"};
    QTest::newRow("address 64") << QByteArrayList{poll06, "R\x01" "64\x02\x15t\x03"}
                                << QStringList{sent06, "received|64|<NAK>t|NAK|address not a unit|06"};
    // The reply is shown under the unit it names, 09, but is tied to the unit polled, 05.
    QTest::newRow("names another unit")
        << QByteArrayList{poll05, "R\x01" "09\x02\x15t\x03"}
        << QStringList{sent05, "received|09|<NAK>t|NAK|names a unit not polled|05"};
    // A reply that starts after poll06 still answers 05 but is flagged because it came late.
    QTest::newRow("after the next enquiry")
        << QByteArrayList{poll05, poll06, "R\x01" "05\x02\x15t\x03"}
        << QStringList{sent05, sent06, "received|05|<NAK>t|NAK|after the next enquiry|05"};
    QTest::newRow("noise before a reply")
        << QByteArrayList{poll05, QByteArray("R\xff\x00\x02", 4) + "\x01" "05\x02\x15x\x03"}
        << QStringList{sent05, "received||\\xFF\\x00<STX>|noise||05", "received|05|<NAK>x|NAK||05"};

    // In maintenance mode the bytes are not framed: they become one terminal output row, tied to
    // unit 12 from the key sent before.
    QTest::newRow("screen output") << QByteArrayList{"S\x01" "12\x02/U\x03", "T\x1b[2J\x1b[1;1HMENU"}
                                   << QStringList{"sent|12|/U|key|",
                                                  "received||<ESC>[2J<ESC>[1;1HMENU|terminal output||12"};
    QTest::newRow("clock reply")
        << QByteArrayList{"S\x01" "12\x02<READTIME\x03", "T\x1b[TD\x31\x12\x23\x23\x59\x58"}
        << QStringList{"sent|12|<READTIME|clock read|", "received||<ESC>[TD1\\x12##YX|clock reply||12"};
}

void TestBusRowReader::rows()
{
    QFETCH(QByteArrayList, events);
    QFETCH(QStringList, expected);
    QCOMPARE(readRows(events), expected);
}

QTEST_GUILESS_MAIN(TestBusRowReader)
#include "tst_busrowreader.moc"
