#include "support/FakeClock.h"

#include "link/AppState.h"
#include "link/UnitTable.h"
#include "link/StatusNotices.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"

#include <QProcess>
#include <QSignalSpy>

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
    void rootThatCannotBeMadeIsReported();
    void linesWaitForTheDiskAndGoInWholeAndInOrder_data();
    void linesWaitForTheDiskAndGoInWholeAndInOrder();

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

void TestDailyLog::rootThatCannotBeMadeIsReported()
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
    QSignalSpy failed(&log, &DailyLog::cannotWrite);
    QSignalSpy again(&log, &DailyLog::writingAgain);
    log.createLogFolders();
    QCOMPARE(state.logDate, QByteArray("01-31-2024"));
    // Told at start-up, not first at the first line, and told once.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), DailyLog::logRoot());
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    QVERIFY(!log.appendLogLine("05", "waits"));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(again.size(), 0);

    QVERIFY(blocker.remove());
    QVERIFY(log.appendLogLine("05", "after"));
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.at(0).at(0).toULongLong(), quint64(1));
    QCOMPARE(readFile(log.dayFolder(state.logDate) + "/Address05.txt"),
             QByteArray("waits\r\nafter\r\n"));
}

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// A tiny file system of its own (tmpfs needs root; the test skips without it).
class TinyFileSystem {
public:
    explicit TinyFileSystem(const QString& path) : m_path(path)
    {
        m_mounted = run("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", path});
    }
    ~TinyFileSystem()
    {
        if (m_mounted)
            run("umount", {m_path});
    }
    bool mounted() const { return m_mounted; }
    bool remount(const QString& options) { return run("mount", {"-o", "remount," + options, m_path}); }

private:
    QString m_path;
    bool m_mounted = false;
};

// Whole lines "U05 L<n> xxx...", each ending in CR LF, numbered from 0 without a gap.
void verifyWholeLinesInOrder(const QByteArray& content, int expectedLines)
{
    QVERIFY2(content.isEmpty() || content.endsWith("\r\n"), "the file ends inside a line");
    const QList<QByteArray> lines = content.split('\n');
    QCOMPARE(lines.size() - 1, expectedLines);
    for (int n = 0; n < expectedLines; ++n) {
        QVERIFY2(lines.at(n).startsWith("U05 L" + QByteArray::number(n) + ' '),
                 lines.at(n).left(20).constData());
        QCOMPARE(lines.at(n).size(), 1001); // 1000 characters and CR
    }
}

QByteArray numberedLine(int n)
{
    QByteArray line = "U05 L" + QByteArray::number(n) + ' ';
    return line.leftJustified(1000, 'x');
}

} // namespace

void TestDailyLog::linesWaitForTheDiskAndGoInWholeAndInOrder_data()
{
    QTest::addColumn<QString>("fault");    // remount options that make writing fail
    QTest::addColumn<QString>("recovery"); // remount options that make it work again
    QTest::addColumn<qint64>("limit");     // bytes that may wait
    QTest::addColumn<bool>("drops");
    QTest::newRow("disk full, all lines kept") << QString() << "size=8m" << qint64(1 << 20) << false;
    QTest::newRow("disk full, oldest waiting dropped") << QString() << "size=8m" << qint64(20 * 1002)
                                                       << true;
    QTest::newRow("read-only folder") << "ro" << "rw,size=8m" << qint64(1 << 20) << false;
}

void TestDailyLog::linesWaitForTheDiskAndGoInWholeAndInOrder()
{
    QFETCH(QString, fault);
    QFETCH(QString, recovery);
    QFETCH(qint64, limit);
    QFETCH(bool, drops);

    QTemporaryDir home;
    TinyFileSystem disk(home.path());
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here (needs root)");
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    AppState state;
    UnitTable units;
    FakeClock clock;
    StatusNotices notices;
    DailyLog log(state, units, clock);
    qputenv("XDG_DATA_HOME", oldHome);
    log.setNotices(&notices);
    log.setWaitingLimit(limit);
    QSignalSpy failed(&log, &DailyLog::cannotWrite);
    QSignalSpy again(&log, &DailyLog::writingAgain);
    log.createLogFolders();
    const QString file = log.dayFolder(state.logDate) + QStringLiteral("/Address05.txt");
    Journal journal(clock, QFileInfo(log.dayFolder(state.logDate)).path());
    QVERIFY(journal.record(QStringLiteral("first")));

    int n = 0;
    if (!fault.isEmpty()) {
        QVERIFY(log.appendLogLine("05", numberedLine(n++)));
        QVERIFY(disk.remount(fault));
    }
    const int total = 100; // 100 KB: more than the 64 KB disk holds
    int written = 0;
    for (; n < total; ++n)
        written += log.appendLogLine("05", numberedLine(n)) ? 1 : 0;
    QVERIFY(written < total);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QFileInfo(file).path());
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    const int waiting = int(log.waitingLines());
    const int dropped = int(log.droppedLines());
    QCOMPARE(dropped > 0, drops);
    QCOMPARE(written + (fault.isEmpty() ? 0 : 1) + waiting + dropped, total);
    QCOMPARE(notices.notice(StatusNotices::Source::Log),
             QStringLiteral("Log: cannot write \u2014 %1 lines waiting").arg(waiting));
    // No torn line while the disk refuses, in the unit's log or in the journal.
    verifyWholeLinesInOrder(readFile(file), total - waiting - dropped);
    if (fault.isEmpty()) {
        // The first event left most of a page free: the long one fills it and is cut there.
        QVERIFY(!journal.record(QString(6000, QLatin1Char('j'))));
        QCOMPARE(readFile(journal.filePath()), QByteArray("10:00:00 first\r\n"));
    }
    if (QTest::currentTestFailed())
        return;

    QVERIFY(disk.remount(recovery));
    log.retryWaiting();
    QCOMPARE(log.waitingLines(), qsizetype(0));
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.at(0).at(0).toULongLong(), quint64(waiting));
    QCOMPARE(again.at(0).at(1).toULongLong(), quint64(dropped));
    QVERIFY(notices.notice(StatusNotices::Source::Log).isEmpty());
    if (dropped == 0) {
        verifyWholeLinesInOrder(readFile(file), total);
        log.syncWritten();
        log.waitUntilSynced();
    } else {
        // The lines before the fault, then the newest that the limit kept.
        const QList<QByteArray> lines = readFile(file).split('\n');
        QCOMPARE(lines.size() - 1, total - dropped);
        QVERIFY(lines.at(total - dropped - 1).startsWith("U05 L" + QByteArray::number(total - 1) + ' '));
    }
}

QTEST_GUILESS_MAIN(TestDailyLog)
#include "tst_dailylog.moc"
