#pragma once

#include <QObject>
#include <QString>

class Journal;
class StatusNotices;
class UnitHealth;

// Whether the bus is being polled, and if not, why: a paused bus must not
// look like a quiet one. Tells the operator in the status bar and writes the
// turns of the bus (port opened or failed, polling started, a maintenance
// mode entered or left) to the journal.
class PollingStatus : public QObject {
    Q_OBJECT
public:
    PollingStatus(Journal& journal, StatusNotices& notices, UnitHealth& health,
                  QObject* parent = nullptr);

    bool polling() const { return m_polling; }

    // An enquiry has gone out: polling runs (again).
    void enquirySent();
    // Polling stops for `reason` until the next enquiry goes out.
    void pause(const QString& reason);

    // `mode` names the maintenance mode as the operator knows it.
    void maintenanceEntered(const QString& mode);
    void maintenanceLeft();

    void portOpened(int portNumber, const QString& device);
    void portFailed(int portNumber, const QString& device, const QString& error);

private:
    Journal& m_journal;
    StatusNotices& m_notices;
    UnitHealth& m_health;
    bool m_polling = false;
    QString m_maintenanceMode;
};
