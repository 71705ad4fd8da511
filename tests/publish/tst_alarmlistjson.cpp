/*
 * Checks AlarmListMessage in both directions. Building from entries must give one exact payload:
 * keys in alphabetical order, times as UTC moments with milliseconds and a Z, unset times and
 * acknowledger as null, quotes escaped, and entries kept in the order given. Reading must accept a
 * priority and shelf that are missing or not of the expected kind, falling back to 2 and false. A
 * round trip through both must keep a high, shelved entry.
 */
#include "alarms/AlarmEntry.h"
#include "publish/AlarmListMessage.h"

#include <QTest>
#include <QTimeZone>

// The retained alarms topic's payload, as the web board reads it.
class TestAlarmListJson : public QObject {
    Q_OBJECT
private slots:
    void contract();
    void priorityAndShelf_data();
    void priorityAndShelf();
};

void TestAlarmListJson::contract()
{
    // A console an hour east of UTC: its times go out as UTC moments.
    const QDateTime raised(QDate(2024, 1, 31), QTime(10, 0, 0), QTimeZone(3600));
    AlarmEntry fire;
    fire.unit = 12;
    fire.name = QStringLiteral("Boiler \"east\"");
    fire.raised = raised;
    fire.text = "FIRE ZONE 3 \xb0"; // a byte above 127 is its Latin-1 character
    AlarmEntry pressure;
    pressure.unit = 5;
    pressure.raised = raised.addSecs(-60);
    pressure.cleared = raised.addSecs(-30);
    pressure.acknowledged = raised.addSecs(-10);
    pressure.by = QStringLiteral("jdoe");

    // Unit 12 is given first and stays first, so entries are not sorted by unit.
    const QByteArray json = AlarmListMessage::fromEntries({fire, pressure}).toPayload();
    // The comparison is byte for byte, so key order, the escaped name quotes, the two-byte UTF-8
    // form of the high text byte, and the priority 2 and shelved false of entries that never set
    // them are all part of the contract.
    QCOMPARE(json,
             QByteArray("[{\"acknowledged\":false,\"acknowledgedAt\":null,\"by\":null,\"cleared\":null,"
                        "\"name\":\"Boiler \\\"east\\\"\",\"priority\":2,\"raised\":\"2024-01-31T09:00:00.000Z\","
                        "\"shelved\":false,\"text\":\"FIRE ZONE 3 \xc2\xb0\",\"unit\":12},"
                        "{\"acknowledged\":true,\"acknowledgedAt\":\"2024-01-31T08:59:50.000Z\",\"by\":\"jdoe\","
                        "\"cleared\":\"2024-01-31T08:59:30.000Z\",\"name\":\"\",\"priority\":2,"
                        "\"raised\":\"2024-01-31T08:59:00.000Z\",\"shelved\":false,\"text\":\"\",\"unit\":5}]"));
    // Even with no alarms, the payload is a JSON array, not empty bytes.
    QCOMPARE(AlarmListMessage().toPayload(), QByteArray("[]"));
}

// The priority and the shelf go out with each alarm; a record of a
// publisher from before them reads as medium, not shelved.
void TestAlarmListJson::priorityAndShelf_data()
{
    QTest::addColumn<QByteArray>("fields"); // after "unit":12
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("shelved");
    // Empty fields leave both keys out of the record.
    QTest::newRow("an older publisher's record") << QByteArray() << 2 << false;
    QTest::newRow("high, shelved") << QByteArray(",\"priority\":1,\"shelved\":true") << 1 << true;
    QTest::newRow("low") << QByteArray(",\"priority\":3,\"shelved\":false") << 3 << false;
    // A priority outside 1 to 3 and a shelf given as text both fall back to their defaults.
    QTest::newRow("no priority of ours") << QByteArray(",\"priority\":7,\"shelved\":\"yes\"") << 2
                                         << false;
    // Priority is read only as a JSON number; a string holding a valid value still gives 2.
    QTest::newRow("a priority as text") << QByteArray(",\"priority\":\"1\"") << 2 << false;
}

void TestAlarmListJson::priorityAndShelf()
{
    QFETCH(QByteArray, fields);
    const auto message = AlarmListMessage::fromPayload(
        "[{\"unit\":12,\"name\":\"\",\"raised\":\"2024-01-31T09:00:00.000Z\",\"text\":\"FIRE\","
        "\"cleared\":null,\"acknowledged\":false,\"acknowledgedAt\":null,\"by\":null" + fields + "}]");
    // The record must parse at all before its fields are checked.
    QVERIFY(message);
    QCOMPARE(message->alarms.size(), 1);
    QTEST(message->alarms.at(0).priority, "priority");
    QTEST(message->alarms.at(0).shelved, "shelved");

    // Writes non-default values and reads them back, so writer and reader agree on both fields.
    AlarmEntry entry;
    entry.unit = 12;
    entry.raised = QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0), QTimeZone(3600));
    entry.priority = 1;
    entry.shelved = true;
    const auto back = AlarmListMessage::fromPayload(AlarmListMessage::fromEntries({entry}).toPayload());
    QVERIFY(back);
    // value(0) rather than at(0): an empty list fails the comparison instead of indexing out of
    // range.
    QCOMPARE(back->alarms.value(0).priority, 1);
    QVERIFY(back->alarms.value(0).shelved);
}

QTEST_GUILESS_MAIN(TestAlarmListJson)
#include "tst_alarmlistjson.moc"
