#pragma once

#include "AlarmPlan.h"

#include <QList>

// Tells when a unit's alarm is raised and cleared, from its plan.
class AlarmCycle {
public:
    explicit AlarmCycle(const AlarmPlan& plan);

    // The edges reached since the last call, oldest first: true raised, false cleared.
    QList<bool> edgesUntil(qint64 nowMs);
    const AlarmPlan& plan() const { return m_plan; }

private:
    void skipMissedCycles(qint64 nowMs);

    AlarmPlan m_plan;
    qint64 m_cycleStartMs;
    qint64 m_durationMs;
    qint64 m_periodMs; // 0: once
    bool m_raised = false;
    bool m_done = false;
};
