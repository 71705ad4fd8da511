/*
 * Turns bursts of health changes into at most one snapshot per quarter second: the first change
 * arms a single-shot timer, and its timeout or a direct refresh acknowledges the changes and emits
 * a copy.
 */
#include "HealthFeed.h"

#include "link/ThreadCheck.h"

HealthFeed::HealthFeed(UnitHealth& health, std::function<int()> unitCount, QObject* parent)
    : QObject(parent), m_health(health), m_unitCount(std::move(unitCount))
{
    qRegisterMetaType<HealthSnapshot>();
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_health, &UnitHealth::changed, this, &HealthFeed::onHealthChanged);
    connect(&m_timer, &QTimer::timeout, this, &HealthFeed::refresh);
}

void HealthFeed::onHealthChanged()
{
    // The first change after a copy starts the wait; those behind it ride along.
    if (!m_timer.isActive())
        m_timer.start();
}

void HealthFeed::refresh()
{
    TAVRIX_ON_OWN_THREAD(this);
    // Stopping keeps a direct refresh from being followed by a needless timed one.
    m_timer.stop();
    m_health.acknowledgeChanges();
    emit snapshotTaken(m_health.snapshot(m_unitCount()));
}
