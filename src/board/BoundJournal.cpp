/*
 * Rate-limits journal lines per bound name. bit() speaks at once when the bound has not been said
 * for quietMs and otherwise only counts. A one-minute timer runs sayHeld, which reports each held
 * count and restarts that bound's quiet minute.
 */
#include "board/BoundJournal.h"

#include <QTimer>

BoundJournal::BoundJournal(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_flush = new QTimer(this);
    m_flush->setInterval(quietMs);
    connect(m_flush, &QTimer::timeout, this, &BoundJournal::sayHeld);
    m_flush->start();
}

void BoundJournal::bit(const QString& bound, const QString& detail)
{
    Held& held = m_bounds[bound];
    // For example, if a bound is said at 0 s, bits at 10 s and 20 s are held, and the next flush
    // reports "2 more times" with the 20 s detail.
    if (held.saidMs < 0 || m_clock.elapsed() - held.saidMs >= quietMs) {
        held.saidMs = m_clock.elapsed();
        emit say(QStringLiteral("Bound: %1 (%2)").arg(bound, detail));
        return;
    }
    ++held.times;
    held.lastDetail = detail;
}

void BoundJournal::sayHeld()
{
    for (auto it = m_bounds.begin(); it != m_bounds.end(); ++it) {
        if (it->times == 0)
            continue;
        emit say(QStringLiteral("Bound: %1, %2 more times in the last minute (last: %3)")
                     .arg(it.key())
                     .arg(it->times)
                     .arg(it->lastDetail));
        it->times = 0;
        it->saidMs = m_clock.elapsed();
    }
}
