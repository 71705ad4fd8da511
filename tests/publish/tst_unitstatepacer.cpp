#include "publish/UnitStatePacer.h"

#include <QTest>

// When a unit's state goes to the broker: at once when what a person sees
// changes, the counters at most every 10 s.
class TestUnitStatePacer : public QObject {
    Q_OBJECT

private slots:
    void firstStateGoesOut()
    {
        UnitStatePacer pacer;
        QVERIFY(pacer.take(3, R"({"unit":3,"lamp":"red","counters":{"misses":1}})", 0));
        QVERIFY(!pacer.take(3, R"({"unit":3,"lamp":"red","counters":{"misses":1}})", 50000));
    }

    void secondState_data()
    {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<bool>("goesOut");

        const qint64 soon = 300;
        const qint64 late = UnitStatePacer::defaultCounterIntervalMs;
        QTest::newRow("counters only, soon") << QByteArray(R"({"unit":5,"lamp":"green","alarm":false,"lost":false,"lastAnswer":"t1","counters":{"answers":2}})") << soon << false;
        QTest::newRow("counters only, after 10 s") << QByteArray(R"({"unit":5,"lamp":"green","alarm":false,"lost":false,"lastAnswer":"t1","counters":{"answers":2}})") << late << true;
        QTest::newRow("last answer only, soon") << QByteArray(R"({"unit":5,"lamp":"green","alarm":false,"lost":false,"lastAnswer":"t2","counters":{"answers":1}})") << soon << false;
        QTest::newRow("lamp") << QByteArray(R"({"unit":5,"lamp":"blue","alarm":false,"lost":false,"lastAnswer":"t1","counters":{"answers":2}})") << soon << true;
        QTest::newRow("alarm") << QByteArray(R"({"unit":5,"lamp":"green","alarm":true,"lost":false,"lastAnswer":"t1","counters":{"answers":1}})") << soon << true;
        QTest::newRow("lost") << QByteArray(R"({"unit":5,"lamp":"green","alarm":false,"lost":true,"lastAnswer":"t1","counters":{"answers":1}})") << soon << true;
        // Fields a person sees that come with the alarms' handling.
        QTest::newRow("acknowledged") << QByteArray(R"({"unit":5,"lamp":"green","alarm":false,"lost":false,"acknowledged":true,"lastAnswer":"t1","counters":{"answers":1}})") << soon << true;
        QTest::newRow("missing") << QByteArray(R"({"unit":5,"lamp":"green","alarm":false,"lost":false,"missing":true,"lastAnswer":"t1","counters":{"answers":1}})") << soon << true;
        QTest::newRow("name") << QByteArray(R"({"unit":5,"lamp":"green","alarm":false,"lost":false,"name":"Pump 2","lastAnswer":"t1","counters":{"answers":1}})") << soon << true;
    }

    void secondState()
    {
        QFETCH(QByteArray, next);
        QFETCH(qint64, afterMs);
        QFETCH(bool, goesOut);
        UnitStatePacer pacer;
        const qint64 start = 1000;
        QVERIFY(pacer.take(5, R"({"unit":5,"lamp":"green","alarm":false,"lost":false,"lastAnswer":"t1","counters":{"answers":1}})", start));
        QCOMPARE(pacer.take(5, next, start + afterMs), goesOut);
    }

    // Counters held back go out with the next change a person sees, or once
    // 10 s have passed since the last state that went out.
    void heldCountersFollowLater()
    {
        UnitStatePacer pacer;
        QVERIFY(pacer.take(0, R"({"unit":0,"lamp":"red","counters":{"misses":1}})", 0));
        for (int i = 2; i < 60; ++i) {
            const QByteArray json = R"({"unit":0,"lamp":"red","counters":{"misses":)" + QByteArray::number(i) + "}}";
            QCOMPARE(pacer.take(0, json, i * 250), i == 40);
        }
        // Units are paced apart.
        QVERIFY(pacer.take(1, R"({"unit":1,"lamp":"red","counters":{"misses":1}})", 9000));
        QVERIFY(!pacer.take(64, R"({"unit":64,"lamp":"red"})", 0));
    }
};

QTEST_GUILESS_MAIN(TestUnitStatePacer)
#include "tst_unitstatepacer.moc"
