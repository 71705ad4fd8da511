#include "publish/AlarmListJson.h"

#include <QRegularExpression>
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

    const QByteArray json = alarmListJson({fire, pressure});
    QCOMPARE(json,
             QByteArray("[{\"acknowledged\":null,\"by\":null,\"cleared\":null,\"name\":\"Boiler "
                        "\\\"east\\\"\",\"raised\":\"2024-01-31T10:00:00+01:00\",\"text\":\"FIRE "
                        "ZONE 3 \xc2\xb0\",\"unit\":12},"
                        "{\"acknowledged\":\"2024-01-31T09:59:50+01:00\",\"by\":\"jdoe\","
                        "\"cleared\":\"2024-01-31T09:59:30+01:00\",\"name\":\"\","
                        "\"raised\":\"2024-01-31T09:59:00+01:00\",\"text\":\"\",\"unit\":5}]"));
    QCOMPARE(alarmListJson({}), QByteArray("[]"));
    // Local times carry their offset too.
    const QDateTime local(QDate(2024, 7, 1), QTime(12, 0, 0));
    QVERIFY(QDateTime::fromString(isoTimeWithOffset(local), Qt::ISODate) == local);
    QVERIFY(isoTimeWithOffset(local).contains(
        QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"))));
}

QTEST_GUILESS_MAIN(TestAlarmListJson)
#include "tst_alarmlistjson.moc"
