#include "DailyLog.h"

#include "link/ThreadCheck.h"

#include "link/AppState.h"
#include "link/BusIdentity.h"
#include "link/Clock.h"
#include "link/StatusNotices.h"
#include "link/BusFrame.h"
#include "link/UnitTable.h"
#include "monitor/LogRescue.h"
#include "monitor/LogSyncer.h"
#include "monitor/UnfinishedText.h"
#include "monitor/WholeAppend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <utility>

const QByteArray DailyLog::gapMark = QByteArrayLiteral("[gap]");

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
    // The bus's own root where the program chose one (several buses on one machine).
    const QString& chosen = BusIdentity::current().logRoot;
    return chosen.isEmpty() ? BusIdentity::defaultLogRoot(QString()) : chosen;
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
    saveUnfinished();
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
    return appendRecord(path, record);
}

bool DailyLog::appendRecord(const QString& path, const QByteArray& record)
{
    TAVRIX_ON_OWN_THREAD(this);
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
    // Half a line would glue the next line to a fragment: whole or nothing.
    if (!appendWhole(path, record, reason)) {
        m_reason = *reason;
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
    // A buffer emptied elsewhere (a maintenance mode's end) is seen here.
    saveUnfinished();
    syncWritten();
}

void DailyLog::restoreRescued()
{
    QStringList files;
    const QList<LogRescue::Line> lines = LogRescue::takeAll(m_root, &files);
    for (const LogRescue::Line& line : lines)
        appendRecord(line.path, line.record);
    if (!files.isEmpty())
        emit rescuedRestored(lines.size(), files);
}

DailyLog::Rescue DailyLog::finishWaiting(int boundMs)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Unfinished text that the disk would not keep is logged, marked, rather than lost.
    saveUnfinished();
    if (!m_unfinishedSaved) {
        for (int unit = 0; unit < UnitTable::Size; ++unit) {
            QByteArray& text = m_units[unit].rxBuffer;
            if (!text.isEmpty())
                appendLogLine(addressText(unit), std::exchange(text, {}) + gapMark);
        }
        saveUnfinished();
    }
    QElapsedTimer waited;
    waited.start();
    while (!m_waiting.empty()) {
        retryWaiting();
        if (m_waiting.empty() || waited.hasExpired(boundMs))
            break;
        QThread::msleep(100);
    }
    Rescue rescue;
    if (!m_waiting.empty()) {
        rescue.lines = qsizetype(m_waiting.size());
        rescue.reason = m_reason;
        // The journal's note of it waits with the others and is rescued with them.
        emit rescuing(rescue.lines, rescue.reason);
        QList<LogRescue::Line> lines;
        for (const WaitingLine& waiting : m_waiting)
            lines.append({waiting.path, waiting.record});
        const LogRescue::Kept kept = LogRescue::keep(m_root, lines);
        rescue.file = kept.file;
        rescue.error = kept.error;
        if (!kept.file.isEmpty()) {
            m_waiting.clear();
            m_waitingBytes = 0;
        }
    }
    syncWritten();
    waitUntilSynced();
    return rescue;
}

QString DailyLog::unfinishedPath() const
{
    return m_root + QStringLiteral("/Unfinished.txt");
}

void DailyLog::unfinishedTextChanged()
{
    saveUnfinished();
}

void DailyLog::replyAwaited(int unit)
{
    m_awaited = UnitTable::isUnit(unit) ? unit : -1;
    saveUnfinished();
}

void DailyLog::replyCame(int unit)
{
    if (unit == m_awaited)
        m_awaited = -1;
}

void DailyLog::saveUnfinished()
{
    UnfinishedText unfinished;
    bool changed = !m_unfinishedSaved;
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        unfinished.texts[size_t(unit)] = m_units[unit].rxBuffer;
        changed = changed || m_units[unit].rxBuffer != m_savedUnfinished[size_t(unit)];
    }
    // Only a unit with text can have a line broken by a lost reply.
    if (m_awaited >= 0 && !m_units[m_awaited].rxBuffer.isEmpty())
        unfinished.awaited = m_awaited;
    changed = changed || unfinished.awaited != m_savedAwaited;
    if (!changed)
        return;
    // The file is replaced whole (a crash in between leaves the old one). It
    // is written at once, so a killed program leaves it behind, but synced
    // with the logs once a second: QSaveFile would force it to the disk at
    // every reply with text, on the bus thread.
    const QString path = unfinishedPath();
    unfinished.date = m_state.logDate;
    bool saved = false;
    if (unfinished.isEmpty()) {
        saved = QFile::remove(path) || !QFile::exists(path);
    } else {
        const QString next = path + QStringLiteral(".new");
        QFile file(next);
        const QByteArray content = unfinished.format();
        // Unbuffered: a buffered write that the disk refuses can pass unseen.
        saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                file.write(content) == content.size();
        file.close();
        // rename() replaces the old file in one step.
        saved = saved && std::rename(QFile::encodeName(next).constData(),
                                     QFile::encodeName(path).constData()) == 0;
        if (saved) {
            m_unsynced.insert(path);
        } else {
            QFile::remove(next);
            QFile::remove(path); // an old copy would bring back text logged since
        }
    }
    m_unfinishedSaved = saved;
    m_savedUnfinished = unfinished.texts;
    m_savedAwaited = unfinished.awaited;
}

void DailyLog::restoreUnfinished()
{
    TAVRIX_ON_OWN_THREAD(this);
    QFile file(unfinishedPath());
    UnfinishedText unfinished;
    if (!file.open(QIODevice::ReadOnly) || !UnfinishedText::parse(file.readAll(), &unfinished))
        return;
    file.close();
    const bool sameDay = unfinished.date == dateText(m_clock.now().date());
    int takenUp = 0;
    int ended = 0;
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        const QByteArray& text = unfinished.texts[size_t(unit)];
        if (text.isEmpty())
            continue;
        // The reply awaited when the program ended may have carried the
        // rest of this line: the line ends there, marked.
        if (sameDay && unit != unfinished.awaited) {
            m_units[unit].rxBuffer = text;
            ++takenUp;
            continue;
        }
        const QByteArray address = addressText(unit);
        emit lineTaken(address, text + gapMark);
        appendRecord(dayFolder(unfinished.date) + QStringLiteral("/Address") +
                         QString::fromLatin1(address) + QStringLiteral(".txt"),
                     text + gapMark + "\r\n");
        ++ended;
    }
    m_unfinishedSaved = false;
    saveUnfinished();
    if (takenUp + ended > 0)
        emit unfinishedRestored(takenUp, ended);
}
