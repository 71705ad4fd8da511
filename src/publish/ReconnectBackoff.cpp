/*
 * Gives reconnect waits that start at firstMs (at least 1) and double per call up to lastMs, with
 * doubling bounded before overflow.
 */
#include "publish/ReconnectBackoff.h"

#include <algorithm>

ReconnectBackoff::ReconnectBackoff(int firstMs, int lastMs)
    : m_firstMs(std::max(1, firstMs)), m_lastMs(std::max(m_firstMs, lastMs)), m_nextMs(m_firstMs)
{
}

int ReconnectBackoff::next()
{
    const int wait = m_nextMs;
    m_nextMs = wait > m_lastMs - wait ? m_lastMs : wait * 2; // no overflow near INT_MAX
    return wait;
}
