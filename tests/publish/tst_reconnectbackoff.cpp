#include "publish/ReconnectBackoff.h"

#include <QList>
#include <QTest>

// The waits are given as a string of calls: a number is the wait next() must
// return, in seconds; 'r' resets as a connection the broker accepted does.
class TestReconnectBackoff : public QObject {
    Q_OBJECT
private slots:
    void waits_data()
    {
        QTest::addColumn<int>("firstMs");
        QTest::addColumn<int>("lastMs");
        QTest::addColumn<QStringList>("calls");

        const auto calls = [](const char* text) {
            return QString::fromLatin1(text).split(QLatin1Char(' '));
        };
        QTest::newRow("1 s doubling to 60 s")
            << 1000 << 60000 << calls("1 2 4 8 16 32 60 60 60");
        QTest::newRow("a connection starts it again")
            << 1000 << 60000 << calls("1 2 4 8 r 1 2 4 8 16 32 60 r 1 2");
        QTest::newRow("never past the last, even when doubling overshoots")
            << 1000 << 5000 << calls("1 2 4 5 5");
    }
    void waits()
    {
        QFETCH(int, firstMs);
        QFETCH(int, lastMs);
        QFETCH(QStringList, calls);

        ReconnectBackoff backoff(firstMs, lastMs);
        QList<qint64> expected;
        QList<qint64> actual;
        for (const QString& call : calls) {
            if (call == QLatin1String("r")) {
                backoff.reset();
                continue;
            }
            expected.append(call.toLongLong() * 1000);
            actual.append(backoff.next());
        }
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(TestReconnectBackoff)
#include "tst_reconnectbackoff.moc"
