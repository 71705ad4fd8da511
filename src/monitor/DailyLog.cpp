#include "DailyLog.h"

#include "link/ThreadCheck.h"

#include "link/AppState.h"
#include "link/Clock.h"
#include "link/StatusNotices.h"
#include "link/UnitTable.h"
#include "monitor/LogSyncer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

DailyLog::DailyLog(AppState& state, UnitTable& units, const Clock& clock, QObject* parent)
    : QObject(parent), m_state(state), m_units(units), m_clock(clock), m_root(logRoot()),
      m_syncer(std::make_unique<LogSyncer>())
{
    m_secondTimer.setInterval(retryIntervalMs);
    connect(&m_secondTimer, &QTimer::timeout, this, &DailyLog::onSecond);
}

DailyLog::~DailyLog()
{
    // The files written last go to the disk before the program ends.
    syncWritten();
}

QString DailyLog::logRoot()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Logfiles");
#else
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Tavrix/Logfiles");
#endif
}

QString DailyLog::dayFolder(const QByteArray& date) const
{
    return m_root + QLatin1Char('/') + QString::fromLatin1(date);
}

void DailyLog::setNotices(StatusNotices* notices)
{
    m_notices = notices;
}

void DailyLog::setWaitingLimit(qint64 bytes)
{
    m_waitingLimit = bytes;
}

void DailyLog::createLogFolders()
{
    const QByteArray today = dateText(m_clock.now().date());
    if (!QDir().mkpath(m_root)) {
        // Nothing could ever be logged: tell the operator now, not at the first line.
        QFile probe(m_root + QStringLiteral("/Address00.txt"));
        probe.open(QIODevice::WriteOnly | QIODevice::Append);
        reportFailure(m_root, probe.errorString());
    }
    QDir().mkdir(dayFolder(today));
    m_state.logDate = today;
    m_secondTimer.start();
}

void DailyLog::logDateCheck()
{
    const QByteArray today = dateText(m_clock.now().date());
    if (today == m_state.logDate)
        return;
    QDir().mkpath(dayFolder(today));
    m_state.logDate = today;
    for (UnitRecord& unit : m_units)
        unit.rxBuffer.clear();
}

QString DailyLog::filePath(const QByteArray& addressCharacters) const
{
    // The path follows the date of this moment, not the last roll-over.
    return dayFolder(dateText(m_clock.now().date())) + QStringLiteral("/Address") +
           QString::fromLatin1(addressCharacters) + QStringLiteral(".txt");
}

bool DailyLog::appendLogLine(const QByteArray& addressCharacters, const QByteArray& line)
{
    TAVRIX_ON_OWN_THREAD(this);
    const QString path = filePath(addressCharacters);
    emit lineTaken(addressCharacters, line);
    QByteArray record = line;
    record += "\r\n";
    // Older lines go first, so each file keeps the order in which the lines came.
    retryWaiting();
    if (!m_waiting.empty()) {
        keepWaiting(path, record);
        return false;
    }
    QString reason;
    if (writeRecord(path, record, &reason)) {
        writingWorks();
        return true;
    }
    keepWaiting(path, record);
    reportFailure(QFileInfo(path).path(), reason);
    return false;
}

bool DailyLog::writeRecord(const QString& path, const QByteArray& record, QString* reason)
{
    // Unbuffered: the write reaches the system here, and a write the disk
    // cut short is seen here and undone, not left behind in a buffer.
    QFile file(path);
    const auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    // The day folder is made only when the open finds it missing (a line just
    // after midnight, or a folder deleted while running).
    if (!file.open(mode) && !(QDir().mkpath(QFileInfo(path).path()) && file.open(mode))) {
        *reason = file.errorString();
        return false;
    }
    const qint64 sizeBefore = file.size();
    if (file.write(record) != record.size()) {
        *reason = file.errorString();
        // Half a line would glue the next line to a fragment: take it back.
        file.resize(sizeBefore);
        return false;
    }
    m_unsynced.insert(path);
    return true;
}

void DailyLog::keepWaiting(const QString& path, const QByteArray& record)
{
    m_waiting.push_back({path, record});
    m_waitingBytes += record.size();
    while (m_waitingBytes > m_waitingLimit && !m_waiting.empty()) {
        m_waitingBytes -= m_waiting.front().record.size();
        m_waiting.pop_front();
        ++m_dropped;
    }
    showWaiting();
}

void DailyLog::reportFailure(const QString& folder, const QString& reason)
{
    if (m_failing)
        return;
    m_failing = true;
    m_late = 0;
    m_dropped = 0;
    showWaiting();
    emit cannotWrite(QDir::toNativeSeparators(folder), reason);
}

void DailyLog::showWaiting()
{
    if (!m_notices)
        return;
    m_notices->setNotice(StatusNotices::Source::Log,
                         QStringLiteral("Log: cannot write \u2014 %1 lines waiting")
                             .arg(QLocale(QLocale::English).toString(qlonglong(m_waiting.size()))));
}

void DailyLog::retryWaiting()
{
    if (m_waiting.empty())
        return; // nothing tried, so nothing learnt about the disk
    QString reason;
    while (!m_waiting.empty()) {
        const WaitingLine& oldest = m_waiting.front();
        if (!writeRecord(oldest.path, oldest.record, &reason))
            return;
        m_waitingBytes -= oldest.record.size();
        m_waiting.pop_front();
        ++m_late;
    }
    writingWorks();
}

void DailyLog::writingWorks()
{
    if (!m_failing)
        return;
    m_failing = false;
    if (m_notices)
        m_notices->clearNotice(StatusNotices::Source::Log);
    emit writingAgain(m_late, m_dropped);
}

void DailyLog::syncWritten()
{
    m_syncer->sync(m_unsynced);
    m_unsynced.clear();
}

void DailyLog::waitUntilSynced()
{
    m_syncer->waitUntilSynced();
}

void DailyLog::onSecond()
{
    // Off the per-line path: a power cut loses at most the last second.
    if (!m_waiting.empty())
        retryWaiting();
    syncWritten();
}
