/*
 * Tracks one visit's id and state: beginVisit takes a fresh id from the mode, and each state
 * change is announced together with that id.
 */
#include "MaintenanceSession.h"

#include "MaintenanceMode.h"

MaintenanceSession::MaintenanceSession(MaintenanceMode& mode, QObject* parent)
    : QObject(parent), m_mode(mode)
{
    // Lets State travel through queued signal connections.
    qRegisterMetaType<MaintenanceSession::State>();
    m_mode.join(this);
}

bool MaintenanceSession::isOpen() const
{
    return m_visitState != State::Closed && m_visitState != State::Hidden;
}

void MaintenanceSession::beginVisit()
{
    m_visit = m_mode.newVisit();
    setVisitState(State::Opening);
}

void MaintenanceSession::setVisitState(State state)
{
    m_visitState = state;
    emit visitChanged(m_visit, state);
}
