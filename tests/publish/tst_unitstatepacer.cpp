#include "publish/UnitStatePacer.h"

#include <QTest>
#include <QTimeZone>

namespace {

// A unit answering, its lamp green, after `answers` answers.
UnitStateSnapshot answering(quint64 answers = 1, const QDateTime& lastAnswer = QDateTime())
{
    UnitStateSnapshot state;
    state.lamp = UnitDisplay::Lamp::Green;
    state.answers = answers;
    state.lastAnswer = lastAnswer;
    return state;
}

UnitStateSnapshot missed(quint64 misses)
{
    UnitStateSnapshot state;
    state.misses = misses;
    return state;
}

const QDateTime t1(QDate(2026, 12, 13), QTime(10, 0, 1), QTimeZone::utc());

} // namespace

// When a unit's state goes to the broker: at once when what a person sees
// changes, the counters at most every 10 s.
class TestUnitStatePacer : public QObject {
    Q_OBJECT

private slots:
    void firstStateGoesOut()
    {
        UnitStatePacer pacer;
        QVERIFY(pacer.take(3, missed(1), 0));
        QVERIFY(!pacer.take(3, missed(1), 50000));
    }

    void secondState_data()
    {
        QTest::addColumn<UnitStateSnapshot>("next");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<bool>("goesOut");

        const qint64 soon = 300;
        const qint64 late = UnitStatePacer::defaultCounterIntervalMs;
        QTest::newRow("counters only, soon") << answering(2, t1) << soon << false;
        QTest::newRow("counters only, after 10 s") << answering(2, t1) << late << true;
        QTest::newRow("last answer only, soon") << answering(1, t1.addSecs(1)) << soon << false;
        UnitStateSnapshot state = answering(2, t1);
        state.lamp = UnitDisplay::Lamp::Blue;
        QTest::newRow("lamp") << state << soon << true;
        state = answering(1, t1);
        state.inAlarm = true;
        QTest::newRow("alarm") << state << soon << true;
        state = answering(1, t1);
        state.lost = true;
        QTest::newRow("lost") << state << soon << true;
        // Fields a person sees that come with the alarms' handling.
        state = answering(1, t1);
        state.acknowledged = false;
        QTest::newRow("acknowledged") << state << soon << true;
        state = answering(1, t1);
        state.missing = true;
        QTest::newRow("missing") << state << soon << true;
        state = answering(1, t1);
        state.name = QStringLiteral("Pump 2");
        QTest::newRow("name") << state << soon << true;
    }

    void secondState()
    {
        QFETCH(UnitStateSnapshot, next);
        QFETCH(qint64, afterMs);
        QFETCH(bool, goesOut);
        UnitStatePacer pacer;
        const qint64 start = 1000;
        QVERIFY(pacer.take(5, answering(1, t1), start));
        QCOMPARE(pacer.take(5, next, start + afterMs), goesOut);
    }

    // Counters held back go out with the next change a person sees, or once
    // 10 s have passed since the last state that went out.
    void heldCountersFollowLater()
    {
        UnitStatePacer pacer;
        QVERIFY(pacer.take(0, missed(1), 0));
        for (int i = 2; i < 60; ++i)
            QCOMPARE(pacer.take(0, missed(quint64(i)), i * 250), i == 40);
        // Units are paced apart.
        QVERIFY(pacer.take(1, missed(1), 9000));
        QVERIFY(!pacer.take(64, missed(1), 0));
    }
};

QTEST_GUILESS_MAIN(TestUnitStatePacer)
#include "tst_unitstatepacer.moc"
