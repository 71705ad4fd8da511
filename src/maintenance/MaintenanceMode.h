#pragma once

#include <QList>

struct AppState;
class MaintenanceSession;
class UnitTable;

// The bus held for maintenance, shared by the remote keyboard and the clock
// set-up: one mode whichever window holds it, ended by whichever window leaves
// first, and the other window's visit ends with it, so no maintenance window
// is ever open while polling runs. Hands out the visit ids, one series for
// both windows, so the owner of a frame on the wire is never in doubt.
class MaintenanceMode {
public:
    MaintenanceMode(AppState& state, UnitTable& units);

    void join(MaintenanceSession* session);
    int newVisit() { return ++m_lastVisit; }

    // Polling stops at its next tick; received bytes go to the terminal parser.
    void enter();
    bool held() const;
    // `leaving` ends the mode: the visits of the other windows end with it.
    void endOthers(const MaintenanceSession* leaving);
    // The settings are asked for again or the program ends: every visit ends,
    // and the mode's fields are reset as leaving the remote keyboard resets
    // them. True when a visit was going on. Polling is the caller's.
    bool endAll();

private:
    AppState& m_state;
    UnitTable& m_units;
    QList<MaintenanceSession*> m_sessions;
    int m_lastVisit = 0;
};
