/*
 * Produces one unit's periodic text line on a fixed schedule. The pattern is expanded with a
 * counter that rises by one per line and a temperature that drifts in steps of a tenth.
 */
#include "LineSource.h"

#include "PatternContext.h"
#include "TextPattern.h"

#include <QRandomGenerator>

#include <cmath>

// The period is at least 1 ms, so a zero period still moves the schedule forward. The starting
// temperature is 18.0 to 23.9.
LineSource::LineSource(const LinePlan& plan, QRandomGenerator& random)
    : m_pattern(plan.pattern),
      m_everyMs(qMax<qint64>(1, std::llround(plan.everySeconds * 1000))),
      m_nextDueMs(plan.fromSeconds >= 0 ? std::llround(plan.fromSeconds * 1000) : m_everyMs),
      m_temperature(18.0 + random.bounded(60) / 10.0) {}

QByteArray LineSource::takeLine(qint64 nowMs, int address, const QDateTime& unitTime,
                                QRandomGenerator& random) {
    ++m_counter;
    wanderTemperature(random);
    // A late line (the unit was not asked for a while) does not start a burst.
    m_nextDueMs += m_everyMs;
    if (m_nextDueMs <= nowMs)
        m_nextDueMs = nowMs + m_everyMs;
    const PatternContext context{m_counter, address, unitTime, m_temperature};
    return TextPattern::expand(m_pattern, context, random);
}

void LineSource::wanderTemperature(QRandomGenerator& random) {
    // Each step moves the temperature by -0.3 to +0.3, and the result is then held within 12 to
    // 32.
    m_temperature += (random.bounded(7) - 3) / 10.0;
    m_temperature = qBound(12.0, m_temperature, 32.0);
}
