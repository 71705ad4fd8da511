#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <bitset>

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

    // An enquiry with this address text has gone out: polling runs (again).
    // Once every unit of the range has had its turn since the port opened
    // or polling resumed, a bus where none answered is said in the status
    // bar, until one answers.
    void enquirySent(const QByteArray& addressText = QByteArray());
    // Polling stops for `reason` until the next enquiry goes out.
    void pause(const QString& reason);

    // `mode` names the maintenance mode as the operator knows it.
    void maintenanceEntered(const QString& mode);
    void maintenanceLeft();

    void portOpened(int portNumber, const QString& device);
    void portFailed(int portNumber, const QString& device, const QString& error);

    // The notice for a port where no unit answered a whole poll cycle.
    static QString silenceText(int portNumber, const QString& device);

private:
    void watchCycle();
    void watchForAnswers(const QByteArray& addressText);
    quint64 answerCount() const;

    Journal& m_journal;
    StatusNotices& m_notices;
    UnitHealth& m_health;
    bool m_polling = false;
    QString m_maintenanceMode;
    // The first poll cycle since the port opened or polling resumed: who has
    // been asked, and how many answers the units had given before it.
    QString m_silenceText; // empty until a port has opened
    std::bitset<64> m_polledThisCycle;
    quint64 m_answersBefore = 0;
    bool m_cycleWatched = false;
    bool m_silent = false;
};
