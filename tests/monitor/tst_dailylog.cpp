#include "support/FakeClock.h"

#include "link/AppState.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestDailyLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void appendsExactBytes();
    void rollOverStartsNewDayAndEmptiesBuffers();
    void missingFolderIsMadeForTheLine_data();
    void missingFolderIsMadeForTheLine();
    void rootThatCannotBeMadeFailsQuietly();

private:
    QTemporaryDir m_dir;
};

void TestDailyLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

void TestDailyLog::init()
{
    QDir(DailyLog::logRoot()).removeRecursively();
}

void TestDailyLog::appendsExactBytes()
{
    // A locale that writes dates day first must not change the folder name.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AppState state;
    UnitTable units;
    FakeClock clock(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 0)));
    DailyLog log(state, units, clock);

    QCOMPARE(DailyLog::logRoot(), m_dir.path() + QStringLiteral("/Tavrix/Logfiles"));
    log.createLogFolders();
    QCOMPARE(state.logDate, QByteArray("01-31-2024"));
    QVERIFY(QDir(m_dir.path() + QStringLiteral("/Tavrix/Logfiles/01-31-2024")).exists());

    QVERIFY(log.appendLogLine("05", "first line"));
    QVERIFY(log.appendLogLine("05", ""));
    QVERIFY(log.appendLogLine("05", QByteArray("\x1b[0a\n\xff\x00z", 8)));
    QVERIFY(log.appendLogLine("12", "other unit"));

    const QString day = m_dir.path() + QStringLiteral("/Tavrix/Logfiles/01-31-2024/");
    QCOMPARE(readFile(day + "Address05.txt"),
             QByteArray("first line\r\n\r\n\x1b[0a\n\xff\x00z\r\n", 24));
    QCOMPARE(readFile(day + "Address12.txt"), QByteArray("other unit\r\n"));
    QLocale::setDefault(QLocale::c());
}

void TestDailyLog::rollOverStartsNewDayAndEmptiesBuffers()
{
    AppState state;
    UnitTable units;
    FakeClock clock(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59)));
    DailyLog log(state, units, clock);
    log.createLogFolders();
    for (int unit = 0; unit < UnitTable::Size; ++unit)
        units[unit].rxBuffer = "partial";
    units[7].alarm = 1;

    log.logDateCheck(); // same day: nothing happens
    QCOMPARE(state.logDate, QByteArray("01-31-2024"));
    QCOMPARE(units[63].rxBuffer, QByteArray("partial"));

    clock.current = QDateTime(QDate(2024, 2, 1), QTime(0, 0, 1));
    log.logDateCheck();
    QCOMPARE(state.logDate, QByteArray("02-01-2024"));
    QVERIFY(QDir(log.dayFolder("02-01-2024")).exists());
    for (int unit = 0; unit < UnitTable::Size; ++unit)
        QVERIFY2(units[unit].rxBuffer.isEmpty(), qPrintable(QString::number(unit)));
    QCOMPARE(units[7].alarm, qint16(1));

    QVERIFY(log.appendLogLine("07", "new day"));
    QCOMPARE(readFile(log.dayFolder("02-01-2024") + "/Address07.txt"), QByteArray("new day\r\n"));
}

void TestDailyLog::missingFolderIsMadeForTheLine_data()
{
    QTest::addColumn<QString>("removed"); // relative to the log root
    QTest::addColumn<bool>("pastMidnight");
    QTest::newRow("after midnight, before the next poll tick") << QString() << true;
    QTest::newRow("day folder deleted while running") << QStringLiteral("01-31-2024") << false;
    QTest::newRow("log root deleted while running") << QStringLiteral(".") << false;
}

void TestDailyLog::missingFolderIsMadeForTheLine()
{
    QFETCH(QString, removed);
    QFETCH(bool, pastMidnight);
    AppState state;
    UnitTable units;
    FakeClock clock(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59)));
    DailyLog log(state, units, clock);
    log.createLogFolders();
    QVERIFY(log.appendLogLine("05", "before"));

    if (!removed.isEmpty())
        QVERIFY(QDir(QDir(DailyLog::logRoot()).filePath(removed)).removeRecursively());
    if (pastMidnight)
        clock.current = QDateTime(QDate(2024, 2, 1), QTime(0, 0, 0));
    const QByteArray today = pastMidnight ? "02-01-2024" : "01-31-2024";

    // The line is written, not lost; the roll-over itself still waits for the poll tick.
    QVERIFY(log.appendLogLine("05", "kept"));
    QCOMPARE(readFile(log.dayFolder(today) + "/Address05.txt"),
             QByteArray("kept\r\n"));
    QCOMPARE(state.logDate, QByteArray("01-31-2024"));
    if (pastMidnight)
        QCOMPARE(readFile(log.dayFolder("01-31-2024") + "/Address05.txt"), QByteArray("before\r\n"));
}

void TestDailyLog::rootThatCannotBeMadeFailsQuietly()
{
    // A plain file where the application's data folder should be.
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("Tavrix"))).removeRecursively());
    QFile blocker(m_dir.filePath(QStringLiteral("Tavrix")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppState state;
    UnitTable units;
    FakeClock clock;
    DailyLog log(state, units, clock);
    log.createLogFolders();
    QCOMPARE(state.logDate, QByteArray("01-31-2024"));
    QVERIFY(!log.appendLogLine("05", "nowhere"));
    QVERIFY(blocker.remove());
}

QTEST_GUILESS_MAIN(TestDailyLog)
#include "tst_dailylog.moc"
