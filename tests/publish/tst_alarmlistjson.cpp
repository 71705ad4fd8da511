#include "alarms/AlarmEntry.h"
#include "publish/AlarmListMessage.h"

#include <QTest>
#include <QTimeZone>

// The retained alarms topic's payload, as the web board reads it.
class TestAlarmListJson : public QObject {
    Q_OBJECT
private slots:
    void contract();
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

    const QByteArray json = AlarmListMessage::fromEntries({fire, pressure}).toPayload();
    QCOMPARE(json,
             QByteArray("[{\"acknowledged\":false,\"acknowledgedAt\":null,\"by\":null,\"cleared\":null,"
                        "\"name\":\"Boiler \\\"east\\\"\",\"raised\":\"2024-01-31T09:00:00.000Z\","
                        "\"text\":\"FIRE ZONE 3 \xc2\xb0\",\"unit\":12},"
                        "{\"acknowledged\":true,\"acknowledgedAt\":\"2024-01-31T08:59:50.000Z\",\"by\":\"jdoe\","
                        "\"cleared\":\"2024-01-31T08:59:30.000Z\",\"name\":\"\","
                        "\"raised\":\"2024-01-31T08:59:00.000Z\",\"text\":\"\",\"unit\":5}]"));
    QCOMPARE(AlarmListMessage().toPayload(), QByteArray("[]"));
}

QTEST_GUILESS_MAIN(TestAlarmListJson)
#include "tst_alarmlistjson.moc"
