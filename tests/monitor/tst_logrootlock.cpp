#include "monitor/LogRootLock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One bus master per log root: the second claim is refused with the first's
// own words, and the root is free again as soon as the first lets go.
class TestLogRootLock : public QObject {
    Q_OBJECT
private slots:
    void aHeldRootIsRefusedUntilItsHolderEnds()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Tavrix/Logfiles"));
        auto first = std::make_unique<LogRootLock>(root);
        QCOMPARE(first->claim(QStringLiteral("tavrix-logger on COM1, process 42")),
                 LogRootLock::Claim::Taken);

        LogRootLock second(root);
        QCOMPARE(second.claim(QStringLiteral("tavrix-full, process 43")), LogRootLock::Claim::Held);
        QCOMPARE(second.holder(), QStringLiteral("tavrix-logger on COM1, process 42"));
        const QString refusal = second.refusal(QStringLiteral("[Bus] LogRoot= in t.conf"));
        QVERIFY2(refusal.contains(root) && refusal.contains(QStringLiteral("process 42"))
                     && refusal.endsWith(QStringLiteral("[Bus] LogRoot= in t.conf.")),
                 qPrintable(refusal));

        first.reset();
        QCOMPARE(second.claim(QStringLiteral("tavrix-full, process 43")), LogRootLock::Claim::Taken);
        LogRootLock third(root);
        QCOMPARE(third.claim(QStringLiteral("x")), LogRootLock::Claim::Held);
        QCOMPARE(third.holder(), QStringLiteral("tavrix-full, process 43"));
    }

    // A root that cannot be made is no claim either way: the log reports it.
    void aRootThatCannotBeMadeIsUnavailable()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        LogRootLock lock(dir.filePath(QStringLiteral("file/Logfiles")));
        QCOMPARE(lock.claim(QStringLiteral("x")), LogRootLock::Claim::Unavailable);
        QVERIFY(!lock.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLogRootLock)
#include "tst_logrootlock.moc"
