/*
 * Remembers per unit (0..63) the last state let through and when, and passes a new state unless it
 * is equal, or it differs only in counters within the interval.
 */
#include "publish/UnitStatePacer.h"

bool UnitStatePacer::take(int unit, const UnitStateSnapshot& state, qint64 nowMs)
{
    if (unit < 0 || unit >= units)
        return false;
    Published& last = m_published[static_cast<size_t>(unit)];
    if (last.any && state == last.state)
        return false;
    if (last.any && state.looksLike(last.state) && nowMs - last.atMs < m_counterIntervalMs)
        return false;
    last.state = state;
    last.atMs = nowMs;
    last.any = true;
    return true;
}
