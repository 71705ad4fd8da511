#include "support/FakeClock.h"

#include "link/AppState.h"
#include "link/UnitTable.h"
#include "link/StatusNotices.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/LogRescue.h"
#include "monitor/UnfinishedText.h"
#include "monitor/WholeAppend.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <QSignalSpy>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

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
    void journalLinesWaitAndNameTheReason_data();
    void journalLinesWaitAndNameTheReason();
    void endRescuesWaitingLinesAndTheNextStartAppendsThem_data();
    void endRescuesWaitingLinesAndTheNextStartAppendsThem();
    void rescuedLinesGoInOnceWhereverTheirStartStopped_data();
    void rescuedLinesGoInOnceWhereverTheirStartStopped();
    void unfinishedTextOutlivesTheProgram_data();
    void unfinishedTextOutlivesTheProgram();
    void repeatedEventsAreSummedUp();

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

// A file size limit on this process (RLIMIT_FSIZE): no file grows past
// `bytes`, and the write that would gets EFBIG, as a full disk refuses, with
// no root needed. Lifted again by lift() or at the end of the scope.
class FileSizeLimit {
public:
    FileSizeLimit() { ::getrlimit(RLIMIT_FSIZE, &m_before); }
    ~FileSizeLimit() { lift(); }
    bool impose(rlim_t bytes)
    {
        // The signal would end the test; the write's error is what counts.
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_imposed = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        return m_imposed;
    }
    void lift()
    {
        if (!m_imposed)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::signal(SIGXFSZ, m_oldHandler);
        m_imposed = false;
    }

private:
    rlimit m_before{};
    sighandler_t m_oldHandler = SIG_DFL;
    bool m_imposed = false;
};

// The day folder replaced by a file: nothing can be written in it, for
// anyone, root too (ENOTDIR). put() and takeBack() make and undo it.
class DayFolderAsFile {
public:
    explicit DayFolderAsFile(const QString& day) : m_day(day) {}
    bool put()
    {
        QFile file(m_day);
        return QFile::rename(m_day, m_day + QStringLiteral(".old")) &&
               file.open(QIODevice::WriteOnly);
    }
    bool takeBack()
    {
        return QFile::remove(m_day) && QFile::rename(m_day + QStringLiteral(".old"), m_day);
    }

private:
    QString m_day;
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
    // How the disk refuses: a tiny tmpfs filled up or remounted read-only
    // (root), a file size limit on this process, or the day folder replaced
    // by a file (anyone).
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("limit"); // bytes that may wait
    QTest::addColumn<bool>("drops");
    QTest::newRow("disk full, all lines kept") << "tmpfs full" << qint64(1 << 20) << false;
    QTest::newRow("disk full, oldest waiting dropped") << "tmpfs full" << qint64(20 * 1002) << true;
    QTest::newRow("read-only folder") << "tmpfs read-only" << qint64(1 << 20) << false;
    QTest::newRow("file size limit, all lines kept") << "size limit" << qint64(1 << 20) << false;
    QTest::newRow("file size limit, oldest waiting dropped") << "size limit" << qint64(20 * 1002)
                                                             << true;
    QTest::newRow("day folder is a file, all lines kept") << "folder is a file" << qint64(1 << 20)
                                                          << false;
    QTest::newRow("day folder is a file, oldest waiting dropped")
        << "folder is a file" << qint64(20 * 1002) << true;
}

void TestDailyLog::linesWaitForTheDiskAndGoInWholeAndInOrder()
{
    QFETCH(QString, fault);
    QFETCH(qint64, limit);
    QFETCH(bool, drops);
    const bool tmpfs = fault.startsWith(QLatin1String("tmpfs"));

    QTemporaryDir home;
    std::optional<TinyFileSystem> disk;
    if (tmpfs) {
        disk.emplace(home.path());
        if (!disk->mounted())
            QSKIP("cannot mount a tmpfs here (needs root); the rows without it run");
    }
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
    FileSizeLimit sizeLimit;
    DayFolderAsFile dayAsFile(log.dayFolder(state.logDate));

    // A disk that fills up takes lines until it is full; the others refuse
    // from a line on.
    const bool fillsUp = fault == QLatin1String("tmpfs full") || fault == QLatin1String("size limit");
    int n = 0;
    if (fault == QLatin1String("size limit"))
        QVERIFY(sizeLimit.impose(64 * 1024));
    if (!fillsUp) {
        QVERIFY(log.appendLogLine("05", numberedLine(n++)));
        QVERIFY(fault == QLatin1String("tmpfs read-only") ? disk->remount(QStringLiteral("ro"))
                                                          : dayAsFile.put());
    }
    const int total = 100; // 100 KB: more than the 64 KB disk holds
    int written = 0;
    for (; n < total; ++n)
        written += log.appendLogLine("05", numberedLine(n)) ? 1 : 0;
    const int before = written + (fillsUp ? 0 : 1); // in the file before the disk refused
    QVERIFY(written < total);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QFileInfo(file).path());
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    const int waiting = int(log.waitingLines());
    const int dropped = int(log.droppedLines());
    QCOMPARE(dropped > 0, drops);
    QCOMPARE(before + waiting + dropped, total);
    QCOMPARE(notices.notice(StatusNotices::Source::Log),
             QStringLiteral("Log: cannot write \u2014 %1 lines waiting").arg(waiting));
    // No torn line while the disk refuses, in the unit's log or in the journal.
    if (fault != QLatin1String("folder is a file"))
        verifyWholeLinesInOrder(readFile(file), before);
    if (fault == QLatin1String("tmpfs full")) {
        // The first event left most of a page free: the long one fills it and is cut there.
        QVERIFY(!journal.record(QString(6000, QLatin1Char('j'))));
        QCOMPARE(readFile(journal.filePath()), QByteArray("10:00:00 first\r\n"));
    }
    if (QTest::currentTestFailed())
        return;

    if (fault == QLatin1String("tmpfs full"))
        QVERIFY(disk->remount(QStringLiteral("size=8m")));
    else if (fault == QLatin1String("tmpfs read-only"))
        QVERIFY(disk->remount(QStringLiteral("rw,size=8m")));
    else if (fault == QLatin1String("size limit"))
        sizeLimit.lift();
    else
        QVERIFY(dayAsFile.takeBack());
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
        // The lines before the fault, then the newest that the limit kept, in order.
        const QList<QByteArray> lines = readFile(file).split('\n');
        QCOMPARE(lines.size() - 1, total - dropped);
        for (int line = 0; line < total - dropped; ++line) {
            const int expected = line < before ? line : line + dropped;
            QVERIFY2(lines.at(line).startsWith("U05 L" + QByteArray::number(expected) + ' '),
                     lines.at(line).left(20).constData());
        }
    }
}

namespace {

// Fills the tiny file system to its last byte.
void fillDisk(const QString& path)
{
    QFile filler(path);
    if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        while (filler.write(QByteArray(4096, 'f')) == 4096) {
        }
}

} // namespace

// The journal's own lines wait for the disk in order with the log's, and the
// warning names the system's reason.
void TestDailyLog::journalLinesWaitAndNameTheReason_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    QTest::newRow("disk full") << "full" << ENOSPC;
    QTest::newRow("read-only") << "ro" << EROFS;
    // These two need no root.
    QTest::newRow("day folder is a file") << "file" << ENOTDIR;
    QTest::newRow("file size limit") << "limit" << EFBIG;
}

void TestDailyLog::journalLinesWaitAndNameTheReason()
{
    QFETCH(QString, fault);
    QFETCH(int, error);

    QTemporaryDir home;
    std::optional<TinyFileSystem> disk;
    if (fault == QLatin1String("full") || fault == QLatin1String("ro")) {
        disk.emplace(home.path());
        if (!disk->mounted())
            QSKIP("cannot mount a tmpfs here (needs root); the rows without it run");
    }
    FileSizeLimit sizeLimit;
    const QString root = home.path() + QStringLiteral("/Tavrix/Logfiles");
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    AppState state;
    UnitTable units;
    FakeClock clock;
    DailyLog log(state, units, clock);
    qputenv("XDG_DATA_HOME", oldHome);
    Journal journal(clock, root);
    journal.setLog(&log);
    QSignalSpy failed(&log, &DailyLog::cannotWrite);
    log.createLogFolders();
    const QString day = log.dayFolder(state.logDate);
    QVERIFY(journal.record(QStringLiteral("before")));

    DayFolderAsFile dayAsFile(day);
    if (fault == QLatin1String("full")) {
        fillDisk(home.path() + QStringLiteral("/filler"));
    } else if (fault == QLatin1String("ro")) {
        QVERIFY(disk->remount(QStringLiteral("ro")));
    } else if (fault == QLatin1String("limit")) {
        QVERIFY(sizeLimit.impose(1)); // no file grows past its first byte
    } else {
        QVERIFY(dayAsFile.put());
    }
    QVERIFY(!log.appendLogLine("05", "line 1"));
    QVERIFY(!journal.record(QStringLiteral("during 1")));
    QVERIFY(!log.appendLogLine("05", "line 2"));
    QVERIFY(!journal.record(QStringLiteral("during 2")));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), qt_error_string(error));
    QCOMPARE(log.waitingLines(), qsizetype(4));

    if (fault == QLatin1String("full")) {
        QVERIFY(QFile::remove(home.path() + QStringLiteral("/filler")));
    } else if (fault == QLatin1String("ro")) {
        QVERIFY(disk->remount(QStringLiteral("rw")));
    } else if (fault == QLatin1String("limit")) {
        sizeLimit.lift();
    } else {
        QVERIFY(dayAsFile.takeBack());
    }
    log.retryWaiting();
    QCOMPARE(log.waitingLines(), qsizetype(0));
    QCOMPARE(readFile(day + QStringLiteral("/Address05.txt")), QByteArray("line 1\r\nline 2\r\n"));
    QCOMPARE(readFile(journal.filePath()),
             QByteArray("10:00:00 before\r\n10:00:00 during 1\r\n10:00:00 during 2\r\n"));
}

// The program ends while the disk refuses: the waiting lines go to a rescue
// file elsewhere, and the next start appends them to their files, in order.
void TestDailyLog::endRescuesWaitingLinesAndTheNextStartAppendsThem_data()
{
    QTest::addColumn<bool>("diskFull"); // else the day folder is a file (no root needed)
    QTest::addColumn<int>("error");
    QTest::newRow("disk full") << true << ENOSPC;
    QTest::newRow("day folder is a file") << false << ENOTDIR;
}

void TestDailyLog::endRescuesWaitingLinesAndTheNextStartAppendsThem()
{
    QFETCH(bool, diskFull);
    QFETCH(int, error);
    QTemporaryDir home;
    QTemporaryDir stateHome;
    std::optional<TinyFileSystem> disk;
    if (diskFull) {
        disk.emplace(home.path());
        if (!disk->mounted())
            QSKIP("cannot mount a tmpfs here (needs root); the row without it runs");
    }
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    const QString root = DailyLog::logRoot();
    const QString rescueFolder = stateHome.path() + QStringLiteral("/Tavrix/Rescue");
    FakeClock clock;
    const int total = 30;
    QString day;
    {
        AppState state;
        UnitTable units;
        DailyLog log(state, units, clock);
        Journal journal(clock, root);
        journal.setLog(&log);
        log.createLogFolders();
        day = log.dayFolder(state.logDate);
        QVERIFY(log.appendLogLine("05", numberedLine(0)));
        if (diskFull)
            fillDisk(home.path() + QStringLiteral("/filler"));
        else
            QVERIFY(DayFolderAsFile(day).put());
        // A full disk's last page still takes a few lines; the rest wait.
        for (int n = 1; n < total; ++n)
            log.appendLogLine("05", numberedLine(n));
        QVERIFY(!journal.record(QStringLiteral("Console closed")));
        const qsizetype waiting = log.waitingLines();
        QVERIFY(waiting > total / 2);

        const DailyLog::Rescue rescue = log.finishWaiting(300);
        QCOMPARE(rescue.lines, waiting);
        QCOMPARE(rescue.reason, qt_error_string(error));
        QVERIFY2(rescue.file.startsWith(rescueFolder + QLatin1Char('/')), qPrintable(rescue.file));
        QCOMPARE(log.waitingLines(), qsizetype(0));
    }
    if (diskFull)
        QVERIFY(QFile::remove(home.path() + QStringLiteral("/filler")));
    else
        QVERIFY(DayFolderAsFile(day).takeBack());
    {
        AppState state;
        UnitTable units;
        DailyLog log(state, units, clock);
        QSignalSpy restored(&log, &DailyLog::rescuedRestored);
        log.createLogFolders();
        log.restoreRescued();
        QVERIFY(log.appendLogLine("05", numberedLine(total)));
        QCOMPARE(restored.size(), 1);
        QVERIFY(restored.at(0).at(0).value<qsizetype>() > total / 2);
    }
    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_STATE_HOME", oldState);
    verifyWholeLinesInOrder(readFile(day + QStringLiteral("/Address05.txt")), total + 1);
    QCOMPARE(readFile(day + QStringLiteral("/Journal.txt")), QByteArray("10:00:00 Console closed\r\n"));
    QVERIFY(QDir(rescueFolder).entryList(QDir::Files).isEmpty());
}

// Lines rescued at an earlier end go to their files once and in order,
// whatever point a crash stopped the start that put them back at, and also
// when the disk still refuses them at that start; the rescue file goes only
// once they are on the disk.
void TestDailyLog::rescuedLinesGoInOnceWhereverTheirStartStopped_data()
{
    QTest::addColumn<int>("appended"); // lines in their files at the crash; -1: no record yet
    QTest::addColumn<QString>("refusing"); // the start found the disk refusing, then "killed" or "ended"
    QTest::newRow("crash before the progress record") << -1 << QString();
    QTest::newRow("crash before the first line") << 0 << QString();
    QTest::newRow("crash after the first line") << 1 << QString();
    QTest::newRow("crash half way") << 11 << QString();
    QTest::newRow("crash after the last line, before the file went") << 20 << QString();
    QTest::newRow("disk still refusing, then killed") << -1 << "killed";
    QTest::newRow("disk still refusing, then ended") << -1 << "ended";
    QTest::newRow("half way, disk refusing, then killed") << 11 << "killed";
}

void TestDailyLog::rescuedLinesGoInOnceWhereverTheirStartStopped()
{
    QFETCH(int, appended);
    QFETCH(QString, refusing);
    QTemporaryDir stateHome;
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_STATE_HOME"); });
    const QString rescueFolder = stateHome.path() + QStringLiteral("/Tavrix/Rescue");
    FakeClock clock;
    const QString root = DailyLog::logRoot();
    QString day;
    {
        AppState state;
        UnitTable units;
        DailyLog log(state, units, clock);
        log.createLogFolders();
        day = log.dayFolder(state.logDate);
    }
    const QString unitFile = day + QStringLiteral("/Address05.txt");
    const QString journalFile = day + QStringLiteral("/Journal.txt");
    QString reason;
    QVERIFY(appendWhole(unitFile, "before\r\n", &reason));
    // The lines of a unit and of the journal, interleaved as an end kept them.
    QList<LogRescue::Line> lines;
    QByteArray unitLines = "before\r\n";
    QByteArray journalLines;
    for (int n = 0; n < 20; ++n) {
        const QByteArray record = "line " + QByteArray::number(n) + "\r\n";
        lines.append({n % 3 == 2 ? journalFile : unitFile, record});
        (n % 3 == 2 ? journalLines : unitLines) += record;
    }
    const LogRescue::Kept kept = LogRescue::keep(root, lines);
    QVERIFY2(!kept.file.isEmpty(), qPrintable(kept.error));
    if (appended >= 0) {
        // What a start leaves when it is killed after `appended` lines.
        LogRescue::Progress progress;
        progress.offsets.insert(unitFile, QFileInfo(unitFile).size());
        progress.offsets.insert(journalFile, 0);
        QVERIFY(LogRescue::writeProgress(kept.file, progress));
        for (int n = 0; n < appended; ++n)
            QVERIFY(appendWhole(lines.at(n).path, lines.at(n).record, &reason));
    }
    if (!refusing.isEmpty()) {
        QVERIFY(QFile::rename(day, day + QStringLiteral(".old")));
        QFile file(day);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        {
            AppState state;
            UnitTable units;
            DailyLog log(state, units, clock);
            log.createLogFolders();
            log.restoreRescued();
            QVERIFY(log.waitingLines() > 0);
            if (refusing == QLatin1String("ended"))
                log.finishWaiting(0);
        }
        // Whether killed or ended, the rescue file still holds its lines.
        QVERIFY(QFile::exists(kept.file));
        QVERIFY(QFile::remove(day));
        QVERIFY(QFile::rename(day + QStringLiteral(".old"), day));
    }
    {
        AppState state;
        UnitTable units;
        DailyLog log(state, units, clock);
        QSignalSpy restored(&log, &DailyLog::rescuedRestored);
        log.createLogFolders();
        log.restoreRescued();
        QCOMPARE(log.waitingLines(), qsizetype(0));
        QCOMPARE(restored.size(), 1);
        QVERIFY(log.appendLogLine("05", "after"));
    }
    QCOMPARE(readFile(unitFile), unitLines + "after\r\n");
    QCOMPARE(readFile(journalFile), journalLines);
    QCOMPARE(QDir(rescueFolder).entryList(QDir::Files), QStringList());
}

// A unit's unfinished line outlives the program: the same day takes it up
// again; a later day logs it to its own day, ended with the gap mark. A
// program that was killed kept the text of its last whole second only: what
// may have come after is marked, and nothing is logged twice.
void TestDailyLog::unfinishedTextOutlivesTheProgram_data()
{
    QTest::addColumn<int>("daysLater");
    QTest::addColumn<bool>("awaited"); // unit 05's reply was awaited at the end
    QTest::addColumn<QString>("end");  // "clean", "killed", "killed after a line"
    QTest::addColumn<QByteArray>("logged05"); // what the next start leaves in unit 05's log
    QTest::addColumn<QByteArray>("buffer05"); // and in its buffer
    QTest::addColumn<QByteArray>("next01");   // unit 01's next line, as logged
    const QByteArray text = "LINE 3 20";
    const QByteArray ended = text + DailyLog::gapMark + "\r\n";
    const QByteArray marked = DailyLog::gapMark + "LINE 9";
    QTest::newRow("same day") << 0 << false << "clean" << QByteArray() << text << QByteArray("LINE 9");
    QTest::newRow("same day, its reply awaited")
        << 0 << true << "clean" << ended << QByteArray() << QByteArray("LINE 9");
    QTest::newRow("next day") << 1 << false << "clean" << ended << QByteArray() << QByteArray("LINE 9");
    // The last second may have brought more of the line: it ends, marked;
    // a unit without kept text may have lost the start of its next line.
    QTest::newRow("killed") << 0 << false << "killed" << ended << QByteArray() << marked;
    // The kept text was logged within the line that came after it.
    QTest::newRow("killed after a line")
        << 0 << false << "killed after a line" << QByteArray("LINE 3 20 END\r\n") << QByteArray()
        << marked;
}

void TestDailyLog::unfinishedTextOutlivesTheProgram()
{
    QFETCH(int, daysLater);
    QFETCH(bool, awaited);
    QFETCH(QString, end);
    QFETCH(QByteArray, logged05);
    QFETCH(QByteArray, buffer05);
    QFETCH(QByteArray, next01);
    FakeClock clock;
    QString firstDay;
    QByteArray killedCopy;
    const QByteArray escapeHalf = QByteArray("\x1b[1", 3) + '\0';
    {
        AppState state;
        UnitTable units;
        DailyLog log(state, units, clock);
        log.createLogFolders();
        log.restoreUnfinished();
        firstDay = log.dayFolder(state.logDate);
        units[5].rxBuffer = "LINE 3 2";
        units[63].rxBuffer = escapeHalf;
        log.unfinishedTextChanged();
        log.replyAwaited(5);
        log.replyCame(5);
        units[5].rxBuffer = "LINE 3 20";
        log.unfinishedTextChanged();
        if (awaited)
            log.replyAwaited(5);
        else
            log.replyAwaited(6);
        // The second's save.
        log.saveUnfinished();
        QVERIFY(QFile::exists(log.unfinishedPath()));
        if (end == QLatin1String("clean")) {
            log.finishWaiting(0);
        } else {
            if (end == QLatin1String("killed after a line")) {
                // Within the next second: the line ends, another begins; then the kill.
                QVERIFY(log.appendLogLine("05", "LINE 3 20 END"));
                units[5].rxBuffer = "LINE 4";
                log.unfinishedTextChanged();
            }
            killedCopy = readFile(log.unfinishedPath());
        }
    }
    // A kill leaves the files as they were: the last second's copy.
    if (!killedCopy.isEmpty()) {
        QFile copy(DailyLog::logRoot() + QStringLiteral("/Unfinished.txt"));
        QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(killedCopy);
    }
    clock.current = clock.current.addDays(daysLater);
    AppState state;
    UnitTable units;
    DailyLog log(state, units, clock);
    QSignalSpy restored(&log, &DailyLog::unfinishedRestored);
    log.createLogFolders();
    log.restoreUnfinished();
    const bool takenUp = daysLater == 0 && end == QLatin1String("clean");
    QCOMPARE(restored.size(), 1);
    QCOMPARE(restored.at(0).at(0).toInt(), (takenUp ? 1 : 0) + (buffer05.isEmpty() ? 0 : 1));
    QCOMPARE(units[63].rxBuffer, takenUp ? escapeHalf : QByteArray());
    QCOMPARE(units[5].rxBuffer, buffer05);
    QCOMPARE(readFile(firstDay + QStringLiteral("/Address05.txt")),
             logged05.isEmpty() ? QByteArray("<missing>") : logged05);
    if (!takenUp)
        QCOMPARE(readFile(firstDay + QStringLiteral("/Address63.txt")),
                 escapeHalf + DailyLog::gapMark + "\r\n");
    QVERIFY(log.appendLogLine("01", "LINE 9"));
    QVERIFY(log.appendLogLine("01", "LINE 10"));
    if (daysLater == 0)
        QCOMPARE(readFile(firstDay + QStringLiteral("/Address01.txt")), next01 + "\r\nLINE 10\r\n");
    // The lines end: nothing unfinished is left to bring back.
    units[5].rxBuffer.clear();
    units[63].rxBuffer.clear();
    log.unfinishedTextChanged();
    log.finishWaiting(0);
    // Only the marks of units whose next line has not come yet stay.
    UnfinishedText left;
    if (QFile::exists(log.unfinishedPath()))
        QVERIFY(UnfinishedText::parse(readFile(log.unfinishedPath()), &left));
    for (const QByteArray& text : left.texts)
        QVERIFY(text.isEmpty());
    QCOMPARE(QFile::exists(log.unfinishedPath()), end != QLatin1String("clean"));
}

// A fault of every slot: 100 in 10 s make one line, then one line that counts them.
void TestDailyLog::repeatedEventsAreSummedUp()
{
    FakeClock clock;
    AppState state;
    UnitTable units;
    DailyLog log(state, units, clock);
    log.createLogFolders();
    Journal journal(clock, DailyLog::logRoot());
    journal.setLog(&log);
    const QDateTime start = clock.current;
    const QString fault = QStringLiteral("Reply of unit 05 dropped: no ETX before the next frame");
    for (int n = 0; n < 100; ++n) {
        clock.current = start.addMSecs(n * 100);
        journal.recordRepeatable(fault);
        if (n == 50)
            journal.record(QStringLiteral("Port reopened"));
        journal.summariseRepeats();
    }
    clock.current = start.addSecs(60);
    journal.summariseRepeats();
    clock.current = start.addSecs(70);
    journal.recordRepeatable(fault);
    journal.summariseRepeats(true);
    QCOMPARE(readFile(journal.filePath()),
             QByteArray("10:00:00 " + fault.toLatin1() + "\r\n" + "10:00:05 Port reopened\r\n" +
                        "10:01:00 " + fault.toLatin1() +
                        " ... repeated 99 times in the last 60 s\r\n" + "10:01:10 " +
                        fault.toLatin1() + "\r\n"));
}

QTEST_GUILESS_MAIN(TestDailyLog)
#include "tst_dailylog.moc"
