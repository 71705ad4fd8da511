/*
 * Turns an alarm plan into raise and clear edges as time advances. The constructor rounds the
 * plan's seconds to milliseconds and treats a negative period as zero, meaning the alarm runs
 * once. Each edgesUntil call first jumps over whole periods already missed, then walks alternating
 * edges up to the given time.
 */
#include "AlarmCycle.h"

#include <cmath>

AlarmCycle::AlarmCycle(const AlarmPlan& plan)
    : m_plan(plan), m_cycleStartMs(std::llround(plan.startSeconds * 1000)),
      m_durationMs(std::llround(plan.durationSeconds * 1000)),
      m_periodMs(qMax<qint64>(0, std::llround(plan.periodSeconds * 1000))) {}

QList<bool> AlarmCycle::edgesUntil(qint64 nowMs) {
    QList<bool> edges;
    skipMissedCycles(nowMs);
    while (!m_done) {
        const qint64 edge = m_raised ? m_cycleStartMs + m_durationMs : m_cycleStartMs;
        if (nowMs < edge)
            break;
        m_raised = !m_raised;
        edges.append(m_raised);
        if (m_raised)
            continue;
        if (m_periodMs > 0)
            m_cycleStartMs += m_periodMs;
        else
            m_done = true;
    }
    return edges;
}

// After a long pause (no polls for minutes) only the latest cycle is played.
void AlarmCycle::skipMissedCycles(qint64 nowMs) {
    if (m_raised || m_periodMs <= 0 || nowMs < m_cycleStartMs + m_periodMs)
        return;
    // Only whole periods are skipped. For example, with start 0, period 10000 and now 35000, the
    // start moves to 30000, so the raise at 30000 is the next edge.
    m_cycleStartMs += (nowMs - m_cycleStartMs) / m_periodMs * m_periodMs;
}
