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

#include <cerrno>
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
    // A log torn down without its end (the program's end ran elsewhere, or a
    // test) still leaves the exact copy of the units' text: only a killed
    // program leaves the running one.
    if (m_stage == Stage::Running)
        writeUnfinished(currentUnfinished(false));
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
    m_lostBefore.fill(false);
    m_unfinishedChanged = true;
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
    // Text of this line may have been lost before it (the program was killed).
    bool isNumber = false;
    const int unit = addressCharacters.toInt(&isNumber);
    if (isNumber && UnitTable::isUnit(unit) && m_lostBefore[size_t(unit)]) {
        m_lostBefore[size_t(unit)] = false;
        m_unfinishedChanged = true;
        const QByteArray marked = gapMark + line;
        emit lineTaken(addressCharacters, marked);
        return appendRecord(path, marked + "\r\n");
    }
    emit lineTaken(addressCharacters, line);
    QByteArray record = line;
    record += "\r\n";
    return appendRecord(path, record);
}

bool DailyLog::appendRecord(const QString& path, const QByteArray& record)
{
    TAVRIX_ON_OWN_THREAD(this);
    return takeRecord(path, record, -1);
}

bool DailyLog::takeRecord(const QString& path, const QByteArray& record, int rescue)
{
    // Older lines go first, so each file keeps the order in which the lines came.
    retryWaiting();
    if (!m_waiting.empty()) {
        keepWaiting(path, record, rescue);
        return false;
    }
    QString reason;
    if (writeRecord(path, record, &reason)) {
        writingWorks();
        recordWritten(rescue);
        return true;
    }
    keepWaiting(path, record, rescue);
    reportFailure(QFileInfo(path).path(), reason);
    return false;
}

void DailyLog::recordWritten(int rescue)
{
    if (rescue < 0)
        return;
    if (--m_restoring[size_t(rescue)].remaining == 0)
        removeRestoredRescues();
}

void DailyLog::removeRestoredRescues()
{
    bool due = false;
    for (const Restoring& restoring : m_restoring)
        due = due || (!restoring.done && restoring.remaining == 0 && !restoring.unfinishedPending);
    if (!due)
        return;
    // The lines are on the disk before the file that kept them goes.
    syncWritten();
    waitUntilSynced();
    for (Restoring& restoring : m_restoring) {
        if (restoring.done || restoring.remaining > 0 || restoring.unfinishedPending)
            continue;
        LogRescue::remove(restoring.file);
        restoring.done = true;
    }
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

void DailyLog::keepWaiting(const QString& path, const QByteArray& record, int rescue)
{
    m_waiting.push_back({path, record, rescue});
    m_waitingBytesByPath[path] += record.size();
    // A rescued line is kept in its rescue file as well: it is never dropped
    // and does not count against the bound.
    if (rescue >= 0) {
        showWaiting();
        return;
    }
    m_waitingBytes += record.size();
    auto oldest = m_waiting.begin();
    while (m_waitingBytes > m_waitingLimit && oldest != m_waiting.end()) {
        if (oldest->rescue >= 0) {
            ++oldest;
            continue;
        }
        m_waitingBytes -= oldest->record.size();
        m_waitingBytesByPath[oldest->path] -= oldest->record.size();
        oldest = m_waiting.erase(oldest);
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
        const int rescue = oldest.rescue;
        if (rescue < 0)
            m_waitingBytes -= oldest.record.size();
        if ((m_waitingBytesByPath[oldest.path] -= oldest.record.size()) <= 0)
            m_waitingBytesByPath.remove(oldest.path);
        m_waiting.pop_front();
        ++m_late;
        recordWritten(rescue);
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
    // The units' unfinished text goes to the disk with the lines; a buffer
    // emptied elsewhere (a maintenance mode's end) is seen here too.
    saveUnfinished();
    syncWritten();
    // A rescue file whose unfinished text could not be kept before.
    removeRestoredRescues();
}

void DailyLog::restoreRescued()
{
    TAVRIX_ON_OWN_THREAD(this);
    // Where the next line of each file will land: after what it holds and
    // what already waits for it.
    QHash<QString, qint64> landing;
    const auto landsAt = [&](const QString& path) -> qint64& {
        auto at = landing.find(path);
        if (at == landing.end())
            at = landing.insert(path, QFileInfo(path).size() + m_waitingBytesByPath.value(path));
        return at.value();
    };
    QStringList files;
    qsizetype restored = 0;
    const QString unfinished = unfinishedPath();
    for (const LogRescue::Found& found : LogRescue::findAll(m_root)) {
        LogRescue::Progress progress;
        if (!LogRescue::readProgress(found.file, &progress)) {
            for (const LogRescue::Line& line : found.lines)
                if (line.path != unfinished && !progress.offsets.contains(line.path))
                    progress.offsets.insert(line.path, landsAt(line.path));
            // Without its record a crash could repeat the lines: it waits
            // for a start that can write one.
            if (!LogRescue::writeProgress(found.file, progress))
                continue;
        }
        const int rescue = int(m_restoring.size());
        m_restoring.push_back({found.file, 0, false, false});
        // The lines an interrupted start already appended lie, in order,
        // from the offset on; the first that does not match and all after
        // it go again.
        QHash<QString, QByteArray> appended;
        QHash<QString, qint64> matched;
        QSet<QString> diverged;
        for (const LogRescue::Line& line : found.lines) {
            if (line.path == unfinished) {
                if (!progress.unfinishedTaken) {
                    m_rescuedUnfinished = line.record;
                    m_restoring.back().unfinishedPending = true;
                }
                continue;
            }
            if (!diverged.contains(line.path)) {
                if (!appended.contains(line.path)) {
                    QFile file(line.path);
                    if (file.open(QIODevice::ReadOnly) &&
                        file.seek(progress.offsets.value(line.path, file.size())))
                        appended.insert(line.path, file.readAll());
                    else
                        appended.insert(line.path, QByteArray());
                }
                qint64& at = matched[line.path];
                if (appended.value(line.path).mid(at, line.record.size()) == line.record) {
                    at += line.record.size();
                    continue;
                }
                diverged.insert(line.path);
            }
            ++m_restoring.back().remaining;
            landsAt(line.path) += line.record.size();
        }
        files << found.file;
        // Queued only now: the count must be whole before the first write.
        qsizetype queued = 0;
        QSet<QString> stillDiverged;
        QHash<QString, qint64> skipped;
        for (const LogRescue::Line& line : found.lines) {
            if (line.path == unfinished)
                continue;
            qint64& done = skipped[line.path];
            if (!stillDiverged.contains(line.path) && done < matched.value(line.path)) {
                done += line.record.size();
                continue;
            }
            stillDiverged.insert(line.path);
            takeRecord(line.path, line.record, rescue);
            ++queued;
        }
        restored += queued;
        if (queued == 0)
            removeRestoredRescues();
    }
    if (!files.isEmpty())
        emit rescuedRestored(restored, files);
}

DailyLog::Rescue DailyLog::finishWaiting(int boundMs)
{
    TAVRIX_ON_OWN_THREAD(this);
    m_stage = Stage::Ended;
    m_secondTimer.stop();
    QElapsedTimer waited;
    waited.start();
    while (!m_waiting.empty()) {
        retryWaiting();
        if (m_waiting.empty() || waited.hasExpired(boundMs))
            break;
        QThread::msleep(100);
    }
    // The units' text as it stands at the end, exact: nothing comes after it.
    const UnfinishedText unfinished = currentUnfinished(false);
    const bool unfinishedKept = writeUnfinished(unfinished);
    int unfinishedUnits = 0;
    for (const QByteArray& text : unfinished.texts)
        unfinishedUnits += text.isEmpty() ? 0 : 1;
    // A rescued line still waiting stays in the rescue file it came from.
    qsizetype waitingOwn = 0;
    for (const WaitingLine& waiting : m_waiting)
        waitingOwn += waiting.rescue < 0 ? 1 : 0;
    Rescue rescue;
    if (waitingOwn > 0 || !unfinishedKept) {
        rescue.lines = waitingOwn + (unfinishedKept ? 0 : unfinishedUnits);
        rescue.reason = m_reason;
        // The journal's note of it waits with the others and is rescued with them.
        if (rescue.lines > 0)
            emit rescuing(rescue.lines, rescue.reason);
        QList<LogRescue::Line> lines;
        for (const WaitingLine& waiting : m_waiting)
            if (waiting.rescue < 0)
                lines.append({waiting.path, waiting.record});
        // The unfinished text is taken up again whole at the next start,
        // not split by a gap mark.
        if (!unfinishedKept)
            lines.append({unfinishedPath(), unfinished.format()});
        const LogRescue::Kept kept = LogRescue::keep(m_root, lines);
        rescue.file = kept.file;
        rescue.error = kept.error;
        if (!kept.file.isEmpty()) {
            m_waiting.clear();
            m_waitingBytes = 0;
            m_waitingBytesByPath.clear();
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
    // Runs for every reply with text: the file follows within the second.
    m_unfinishedChanged = true;
}

void DailyLog::replyAwaited(int unit)
{
    m_awaited = UnitTable::isUnit(unit) ? unit : -1;
}

void DailyLog::replyCame(int unit)
{
    if (unit == m_awaited)
        m_awaited = -1;
}

UnfinishedText DailyLog::currentUnfinished(bool running) const
{
    UnfinishedText unfinished;
    unfinished.date = m_state.logDate;
    unfinished.running = running;
    unfinished.lostBefore = m_lostBefore;
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        const QByteArray& text = m_units[unit].rxBuffer;
        if (text.isEmpty())
            continue;
        unfinished.texts[size_t(unit)] = text;
        // Where the unit's next line will land: a later start that finds
        // the file longer knows this text has been logged since.
        const QString path = dayFolder(m_state.logDate) + QStringLiteral("/Address") +
                             QString::fromLatin1(addressText(unit)) + QStringLiteral(".txt");
        unfinished.logSizes[size_t(unit)] =
            QFileInfo(path).size() + m_waitingBytesByPath.value(path);
    }
    // Only a unit with text can have a line broken by a lost reply.
    if (m_awaited >= 0 && !m_units[m_awaited].rxBuffer.isEmpty())
        unfinished.awaited = m_awaited;
    return unfinished;
}

void DailyLog::saveUnfinished()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (m_stage == Stage::Ended)
        return; // the end wrote the last copy
    bool changed = m_unfinishedChanged || !m_unfinishedSaved;
    for (int unit = 0; unit < UnitTable::Size && !changed; ++unit)
        changed = m_units[unit].rxBuffer != m_savedUnfinished[size_t(unit)];
    const int awaited = m_awaited >= 0 && !m_units[m_awaited].rxBuffer.isEmpty() ? m_awaited : -1;
    if (!changed && awaited == m_savedAwaited)
        return;
    writeUnfinished(currentUnfinished(true));
}

bool DailyLog::writeUnfinished(const UnfinishedText& unfinished)
{
    // The file is replaced whole (a crash in between leaves the old one),
    // and synced with the logs. While the program runs it is there even
    // when no unit has text: a start that finds it so knows the program
    // was killed.
    const QString path = unfinishedPath();
    bool saved = false;
    if (!unfinished.running && unfinished.isEmpty()) {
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
            m_reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                           : qt_error_string(errno);
            QFile::remove(next);
            QFile::remove(path); // an old copy would bring back text logged since
        }
    }
    m_unfinishedSaved = saved;
    m_unfinishedChanged = false;
    m_savedUnfinished = unfinished.texts;
    m_savedAwaited = unfinished.awaited;
    if (saved) {
        // The text a rescue file kept is now kept here: that file may go.
        for (Restoring& restoring : m_restoring) {
            if (!restoring.unfinishedPending)
                continue;
            LogRescue::Progress progress;
            LogRescue::readProgress(restoring.file, &progress);
            progress.unfinishedTaken = true;
            if (LogRescue::writeProgress(restoring.file, progress))
                restoring.unfinishedPending = false;
        }
        removeRestoredRescues();
    }
    return saved;
}

void DailyLog::restoreUnfinished()
{
    TAVRIX_ON_OWN_THREAD(this);
    // A rescue file's copy is the newer: it was kept because this file could
    // not be written at the end.
    QByteArray content = m_rescuedUnfinished;
    if (content.isEmpty()) {
        QFile file(unfinishedPath());
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
    }
    m_rescuedUnfinished.clear();
    UnfinishedText unfinished;
    if (content.isEmpty() || !UnfinishedText::parse(content, &unfinished)) {
        // From now on the file says the program runs.
        m_unfinishedChanged = true;
        saveUnfinished();
        return;
    }
    const bool sameDay = unfinished.date == dateText(m_clock.now().date());
    // Killed: the last second's text may be missing from the copy.
    const bool killed = unfinished.running;
    int takenUp = 0;
    int ended = 0;
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        const QByteArray& text = unfinished.texts[size_t(unit)];
        const QByteArray address = addressText(unit);
        const QString path = dayFolder(unfinished.date) + QStringLiteral("/Address") +
                             QString::fromLatin1(address) + QStringLiteral(".txt");
        if (sameDay) {
            m_lostBefore[size_t(unit)] = unfinished.lostBefore[size_t(unit)] || killed;
            // The unit's log grew past where this text's line was to land:
            // the text has been logged since (a kill came before its copy).
            // After a kill only: a clean end's copy is exact.
            const qint64 logSize = unfinished.logSizes[size_t(unit)];
            if (text.isEmpty() || (killed && logSize >= 0 && QFileInfo(path).size() > logSize))
                continue;
            // Taken up again, unless the reply awaited at the end (or the
            // second lost by a kill) may have carried the rest of this line.
            if (!killed && unit != unfinished.awaited) {
                m_units[unit].rxBuffer = text;
                ++takenUp;
                continue;
            }
            m_lostBefore[size_t(unit)] = false;
        } else if (text.isEmpty()) {
            continue;
        }
        emit lineTaken(address, text + gapMark);
        appendRecord(path, text + gapMark + "\r\n");
        ++ended;
    }
    m_unfinishedSaved = false;
    saveUnfinished();
    if (takenUp + ended > 0)
        emit unfinishedRestored(takenUp, ended);
}
