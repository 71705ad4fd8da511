#pragma once

#include "link/AppState.h"
#include "link/StatusNotices.h"
#include "link/UnitTable.h"
#include "monitor/UnitCounters.h"
#include "monitor/UnitDisplay.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <QObject>

#include <functional>
#include <memory>

class AlarmBook;
class Beeper;
class BusPublishing;
class BusTap;
class Clock;
class ClockSetup;
class ConnectionSettings;
class DailyLog;
class HealthFeed;
class Journal;
class MaintenanceMode;
class PollScheduler;
class PollingStatus;
class Questions;
class RealTimeRequest;
class RemoteKeyboard;
class ResponseParser;
class SerialPort;
class TerminalParser;
class TerminalScreenRelay;
class TransmitPump;
class UnitHealth;
class UnitWindows;

// Everything that runs the bus, wired together and knowing no window: the
// pump, the poll cycle and its watchdog, the parsers, the daily log, the
// journal, the reply accounting, the connection logic, the unit windows'
// bookkeeping, the bus tap and the publishing to a broker. The console builds
// it on a thread of its own and shows what it and its parts signal; a program
// without windows can run it alone. Every part lives on the thread the core
// was built on.
//
// Three steps: the constructor makes every part, the wire* steps only connect
// them, and mainLoad() reads the disk (settings, logs, the day's journal).
class BusCore : public QObject, public UnitDisplay {
    Q_OBJECT
public:
    BusCore(SerialPort& port, Beeper& beeper, const Clock& clock, QObject* parent = nullptr);
    ~BusCore() override;

    AppState& state() { return m_state; }
    UnitTable& units() { return m_units; }
    SerialPort& port() { return m_port; }
    StatusNotices& notices() { return m_notices; }
    TransmitPump& pump() { return *m_pump; }
    BusTap& busTap() { return *m_busTap; }
    PollScheduler& scheduler() { return *m_scheduler; }
    DailyLog& dailyLog() { return *m_dailyLog; }
    Journal& journal() { return *m_journal; }
    ConnectionSettings& connection() { return *m_connection; }
    // What the bus asks the operator; the answers come back here as commands.
    Questions& questions() { return *m_questions; }
    ResponseParser& responseParser() { return *m_responseParser; }
    UnitHealth& health() { return *m_health; }
    // Every alarm occurrence of the day and the operators' answers to them.
    AlarmBook& alarmBook() { return *m_alarmBook; }
    PollingStatus& pollingStatus() { return *m_pollingStatus; }
    TerminalParser& terminalParser() { return *m_terminalParser; }
    RemoteKeyboard& remoteKeyboard() { return *m_remoteKeyboard; }
    ClockSetup& clockSetup() { return *m_clockSetup; }
    UnitWindows& unitWindows() { return *m_unitWindows; }
    // Copies of the reply accounting, for a window.
    HealthFeed& healthFeed() { return *m_healthFeed; }
    // The unit's screen in a maintenance mode, as drawing signals.
    TerminalScreenRelay& screen() { return *m_screen; }
    // The bus thread's request for real-time scheduling; null before mainLoad().
    RealTimeRequest* realTime() { return m_realTime.get(); }

    // Lamps and window lines after the accounting has seen them: sent out
    // as lampChanged() and unitLineShown().
    void setLamp(int unit, Lamp lamp) override;
    void appendLine(int unit, const QByteArray& line) override;

    // The core's part of the main window's creation: the settings read, the
    // poll timer armed, the start values set, the log folders made, the day's
    // alarms read back from the journal, the watchdog running.
    void mainLoad();
    // Publishing to the broker of the settings file's [Mqtt] section, once
    // (`busPort` names the bus in the default topic prefix); off without it.
    // It ends with stopPublishing() or with the core.
    void startPublishing(const QString& busPort);
    // Says "offline" to the broker and lets go of the connection.
    void stopPublishing();
    bool publishing() const { return m_publishing != nullptr; }

    // The unit of a bus address ("07"), -1 for anything else.
    static int unitOfAddress(const QByteArray& address);
    // Settings asked for again: a maintenance visit ends, polling pauses and
    // the port closes until OK.
    void beginReconfigure();
    void endReconfigure();
    // The program ends: a maintenance visit ends; the journal says so.
    void recordClosed();
    // The last step of the end: what waits for the disk gets a few seconds,
    // and what it still refuses is rescued. Empty when nothing was left, or
    // the note for the operator: how many lines, why, and where they are.
    QString finishLogging();

signals:
    // A fault the operator must read now (the log cannot be written).
    void operatorWarning(const QString& text);
    // The unit's lamp on the status panel.
    void lampChanged(int unit, UnitDisplay::Lamp lamp);
    // A line for the unit's window, sent only while the window is open.
    void unitLineShown(int unit, const QByteArray& line);
    // Every completed unit line, as the daily log took it, with its unit (-1
    // for an address that is none) and the core's clock's time: the one source
    // of lines for the alarm book, the publishing and any other listener.
    void lineLogged(int unit, const QDateTime& time, const QByteArray& line);
    // What the console knows of the unit now: lamp, alarm, lost, last answer,
    // counters; sent after an event that set its lamp or raised its alarm.
    void unitStateChanged(int unit, const UnitCounters& state);
    // Every line of the day's journal, without CR LF.
    void journalLine(const QByteArray& line);

private:
    void wireParts();
    void wireHealth();
    void wireFaultReports();
    void wireAlarms();
    // The disk's part of mainLoad(): [Monitor] and [Units], the day's alarms.
    void loadSettings();
    void restoreAlarms();
    // What restoreAlarms() reads of one day's journal at most.
    static constexpr qint64 maxJournalReadBack = 64 * 1024 * 1024;

    void onLineTaken(const QByteArray& address, const QByteArray& line);
    void onEnquirySent(const QByteArray& address);
    void onPortOpened(int port);
    void onPortOpenFailed(int port, const QString& error);
    void onRemoteKeyboardShown();
    void onClockSetupShown();
    void onClosedWithPortClosed();
    void silenceBeep();
    // The journal's wording for the log's and the connection's events.
    void recordLogCannotWrite(const QString& folder, const QString& reason);
    void recordLogWritingAgain(quint64 late, quint64 dropped);
    void recordRescuedRestored(qsizetype lines, const QStringList& files);
    void recordRescuing(qsizetype lines, const QString& reason);
    void recordUnfinishedRestored(int takenUp, int ended);
    void recordPortReopened();
    void recordReplyAbandoned(int unit, const char* why);
    void onPortLost(const QString& reason);
    void endMaintenanceVisits();
    void unitTouched(int unit);
    void sendUnitStates();

    SerialPort& m_port;
    Beeper& m_beeper;
    const Clock& m_clock;

    AppState m_state;
    UnitTable m_units;
    StatusNotices m_notices;
    std::unique_ptr<Questions> m_questions;
    std::unique_ptr<TransmitPump> m_pump;
    std::unique_ptr<BusTap> m_busTap;
    std::unique_ptr<PollScheduler> m_scheduler;
    std::unique_ptr<DailyLog> m_dailyLog;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<ConnectionSettings> m_connection;
    std::unique_ptr<ResponseParser> m_responseParser;
    std::unique_ptr<UnitHealth> m_health;
    std::unique_ptr<AlarmBook> m_alarmBook;
    std::unique_ptr<PollingStatus> m_pollingStatus;
    std::unique_ptr<TerminalParser> m_terminalParser;
    std::unique_ptr<MaintenanceMode> m_maintenance; // shared by the two below
    std::unique_ptr<RemoteKeyboard> m_remoteKeyboard;
    std::unique_ptr<ClockSetup> m_clockSetup;
    std::unique_ptr<TerminalScreenRelay> m_screen;
    std::unique_ptr<UnitWindows> m_unitWindows;
    std::unique_ptr<HealthFeed> m_healthFeed;
    QSet<int> m_touchedUnits; // whose state goes out when the event is handled
    std::unique_ptr<RealTimeRequest> m_realTime; // the bus thread's scheduling, from mainLoad()
    // Last: it listens to the parts above and goes before them.
    std::unique_ptr<BusPublishing> m_publishing;
};
