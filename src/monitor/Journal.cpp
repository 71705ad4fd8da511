/*
 * Writes timestamped event lines to the day's journal, through the daily log when one is set so
 * that refused lines wait, or straight to the file otherwise. Repeatable events are counted in
 * m_repeats instead of written again within the window. A once-a-second timer, started by the
 * first repeatable event, writes the counts whose window is over as summary lines and stops once
 * nothing is left to count.
 */
#include "Journal.h"

#include "link/ThreadCheck.h"

#include "link/Clock.h"
#include "monitor/DailyLog.h"
#include "monitor/WholeAppend.h"

#include <QDateTime>

Journal::Journal(const Clock& clock, QString logRoot, QObject* parent)
    : QObject(parent), m_clock(clock), m_root(std::move(logRoot))
{
    m_summaryTimer.setInterval(1000);
    connect(&m_summaryTimer, &QTimer::timeout, this, [this] { summariseRepeats(); });
}

QString Journal::filePath() const
{
    return filePath(m_clock.now().date());
}

QString Journal::filePath(const QDate& day) const
{
    return m_root + QLatin1Char('/') + QString::fromLatin1(dateText(day)) +
           QStringLiteral("/Journal.txt");
}

bool Journal::record(const QString& event)
{
    TAVRIX_ON_OWN_THREAD(this);
    const QDateTime now = m_clock.now();
    const QByteArray line =
        now.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' ' + event.toLatin1();
    emit recorded(line);

    // Appended per line, like the unit logs, and never half.
    const QByteArray record = line + "\r\n";
    if (m_log)
        return m_log->appendRecord(filePath(), record);
    QString reason;
    return appendWhole(filePath(), record, &reason);
}

void Journal::recordRepeatable(const QString& event)
{
    TAVRIX_ON_OWN_THREAD(this);
    const qint64 nowMs = m_clock.now().toMSecsSinceEpoch();
    const auto known = m_repeats.find(event);
    if (known != m_repeats.end()) {
        if (nowMs - known->lineMs < repeatWindowS * 1000) {
            ++known->count;
            return;
        }
        // The window is over: the old count is written before the event's new line, and the entry
        // is replaced with a fresh count of zero.
        writeSummary(event, *known, nowMs);
    }
    m_repeats.insert(event, Repeat{nowMs, 0});
    record(event);
    if (!m_summaryTimer.isActive())
        m_summaryTimer.start();
}

void Journal::summariseRepeats(bool all)
{
    const qint64 nowMs = m_clock.now().toMSecsSinceEpoch();
    for (auto it = m_repeats.begin(); it != m_repeats.end();) {
        if (all || nowMs - it->lineMs >= repeatWindowS * 1000) {
            writeSummary(it.key(), *it, nowMs);
            it = m_repeats.erase(it);
        } else {
            ++it;
        }
    }
    if (m_repeats.isEmpty())
        m_summaryTimer.stop();
}

void Journal::writeSummary(const QString& event, const Repeat& repeat, qint64 nowMs)
{
    // A line never repeated needs no summary.
    if (repeat.count == 0)
        return;
    // Rounds the elapsed time up to whole seconds, at least one: 60001 ms since the line gives
    // (60001 + 999) / 1000 = 61 s.
    const qint64 seconds = qMax<qint64>(1, (nowMs - repeat.lineMs + 999) / 1000);
    record(QStringLiteral("%1 ... repeated %2 times in the last %3 s")
               .arg(event)
               .arg(repeat.count)
               .arg(seconds));
}
