/*
 * Ends the visits of joined maintenance windows together. Entering sets the shared state's
 * maintenance flag, held reads it back, and ending walks every joined session that is still open.
 */
#include "MaintenanceMode.h"

#include "MaintenanceSession.h"
#include "link/AppState.h"
#include "link/ModeResets.h"

MaintenanceMode::MaintenanceMode(AppState& state, UnitTable& units) : m_state(state), m_units(units)
{
}

void MaintenanceMode::join(MaintenanceSession* session)
{
    m_sessions.append(session);
}

void MaintenanceMode::enter()
{
    enterMaintenance(m_state);
}

bool MaintenanceMode::held() const
{
    return m_state.maintenanceMode;
}

void MaintenanceMode::endOthers(const MaintenanceSession* leaving)
{
    // The leaving session is skipped, since it is ending its own visit.
    for (MaintenanceSession* session : m_sessions)
        if (session != leaving && session->isOpen())
            session->endWithMode();
}

bool MaintenanceMode::endAll()
{
    bool visiting = false;
    for (MaintenanceSession* session : m_sessions) {
        if (session->isOpen()) {
            visiting = true;
            session->endWithMode();
        }
    }
    // The fields are reset only while the flag is set; if the mode is not held, they are left
    // alone.
    if (m_state.maintenanceMode)
        leaveRemoteKeyboardFields(m_state, m_units);
    return visiting;
}
