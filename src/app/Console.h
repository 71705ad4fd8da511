#pragma once

#include "bus/BusCore.h"
#include "bus/BusDesign.h"
#include "bus/BusThread.h"

class BeeperRelay;
class ProgramEnd;
struct Question;
#include "link/AppState.h"
#include "link/EditionProfile.h"
#include "link/PortMap.h"
#include "link/StatusNotices.h"
#include "link/UnitTable.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AlarmWindows;
class SessionOperator;
class Beeper;
class Clock;
class ClockSetup;
class CommonDialog;
class ConnectionSettings;
class DailyLog;
class Journal;
class DocumentCommands;
class DocumentPrinter;
class MaintenanceWindows;
class Mdimain;
class MonitorWindows;
class PollScheduler;
class PollingStatus;
class Prompter;
class QtCommonDialog;
class QtDocumentPrinter;
class RemoteKeyboard;
class ResponseParser;
class SerialPort;
class TerminalParser;
class TransmitPump;
class UnitHealth;
class UnitHealthModel;
class BusTap;
class frmBusMonitor;
class frmLogo;
class frmPorts;
class frmSetting;
class QWidget;

// The whole program, built and wired: the bus core on a thread of its own and
// the windows on the UI thread, each window created on first use. The windows
// hear the core through queued signals and hand it commands the same way;
// nothing of the core is read from the UI thread. A question the bus asks is
// put to the operator here and the answer posted back; the bus never waits
// for it. main() and the tests build the same.
class Console : public QObject {
    Q_OBJECT
public:
    Console(EditionProfile edition, Prompter& prompter, SerialPort& port, Beeper& beeper,
            const Clock& clock, const BusDesign& design = {}, QObject* parent = nullptr);
    ~Console() override;

    // How long the status bar says why an acknowledgement was not made.
    static constexpr int refusalShownMs = 10000;

    // Loads and shows the connection settings window, the first thing the user sees.
    void start();

    EditionProfile edition() const { return m_edition; }
    // The bus side, without windows, and its thread. What follows down to
    // busTap() belongs to the bus thread: use it there (`runOnBus`).
    BusCore& bus() { return *m_bus; }
    BusThread& busThread() { return m_busThread; }
    AppState& state() { return m_bus->state(); }
    UnitTable& units() { return m_bus->units(); }
    SerialPort& port() { return m_bus->port(); }
    TransmitPump& pump() { return m_bus->pump(); }
    PollScheduler& scheduler() { return m_bus->scheduler(); }
    DailyLog& dailyLog() { return m_bus->dailyLog(); }
    // The day's journal of what happened on the bus.
    Journal& journal() { return m_bus->journal(); }
    ConnectionSettings& connection() { return m_bus->connection(); }
    ResponseParser& responseParser() { return m_bus->responseParser(); }
    // The reply accounting of every unit, its table, and whether polling runs.
    UnitHealth& health() { return m_bus->health(); }
    UnitHealthModel& healthModel() { return *m_healthModel; }
    PollingStatus& pollingStatus() { return m_bus->pollingStatus(); }
    // The status panels and unit windows.
    MonitorWindows& monitorWindows() { return *m_monitorWindows; }
    TerminalParser& terminalParser() { return m_bus->terminalParser(); }
    RemoteKeyboard& remoteKeyboard() { return m_bus->remoteKeyboard(); }
    ClockSetup& clockSetup() { return m_bus->clockSetup(); }
    // The Alarms window and the desktop told of alarms.
    AlarmWindows& alarmWindows() { return *m_alarmWindows; }
    // The remote keyboard and clock set-up windows.
    MaintenanceWindows& maintenanceWindows() { return *m_maintenanceWindows; }
    // What the status bar's first panel tells the operator.
    StatusNotices& notices() { return m_bus->notices(); }
    // Every frame on the wire, for the bus monitor.
    BusTap& busTap() { return m_bus->busTap(); }

    // Window accessors: each creates its window, hidden, when it does not exist.
    Mdimain* mainWindow();
    frmSetting* settingsWindow();
    frmLogo* logoWindow();
    // The port picker, listing what `setPortLister` gives (the machine's ports
    // unless a test sets its own before the first use).
    frmPorts* portsWindow();
    // Shows the port picker, kept above `owner` when one is given; it needs
    // no other window, so it can come before the main window exists.
    void showPorts(QWidget* owner = nullptr);
    void setPortLister(std::function<PortInfoList()> lister);
    PortMap& portMap() { return m_portMap; }
    frmBusMonitor* busMonitorWindow();

    // Windows that exist now, without creating them.
    Mdimain* existingMainWindow() const;
    frmSetting* existingSettingsWindow() const;
    frmLogo* existingLogoWindow() const;

    // The File menu's Open and Print; made, with the main window, on first use.
    DocumentCommands* documentCommands();
    // The dialogs and the printer that Open and Print use, Qt's own unless a
    // test sets its own before the first command.
    void setDocumentServices(CommonDialog& dialog, DocumentPrinter& printer);

    // The end of the program, which Exit starts.
    ProgramEnd& programEnd() { return *m_end; }

signals:
    // The operator asked to end: the end of the program begins (`programEnd`).
    void exitRequested();
    // The end has finished the logs and told the operator: quit now.
    void programEnded(int exitCode);

private:
    void runMainLoad();
    void wireMainWindow();
    void wireHistorySearch();
    void onSettingsAccepted();
    void showAbout();
    void reconfigure();
    void showPortDevices();
    void warnOperator(const QString& text);
    void askOperator(const Question& question);

    EditionProfile m_edition;
    Prompter& m_prompter;
    const Clock& m_clock;

    std::unique_ptr<BeeperRelay> m_beeperRelay;
    SerialPort& m_port;
    BusThread m_busThread;
    std::unique_ptr<BusCore> m_bus;
    int m_openedPort = 1; // the port last opened, which names the bus to the broker
    std::unique_ptr<UnitHealthModel> m_healthModel;
    std::unique_ptr<MonitorWindows> m_monitorWindows;
    std::unique_ptr<MaintenanceWindows> m_maintenanceWindows;
    std::unique_ptr<AlarmWindows> m_alarmWindows;
    std::unique_ptr<SessionOperator> m_operator; // who acknowledges, for the session
    std::unique_ptr<ProgramEnd> m_end; // outlives the bus: its answer comes back here

    QPointer<Mdimain> m_mainWindow;
    QPointer<frmSetting> m_settingsWindow;
    QPointer<frmLogo> m_logoWindow;
    QPointer<frmPorts> m_portsWindow;
    PortMap m_portMap;
    std::function<PortInfoList()> m_portLister;
    QPointer<frmBusMonitor> m_busMonitorWindow;

    std::unique_ptr<QtDocumentPrinter> m_qtPrinter;
    std::unique_ptr<QtCommonDialog> m_qtComDialog;
    CommonDialog* m_comDialog = nullptr;
    DocumentPrinter* m_documentPrinter = nullptr;
    QPointer<DocumentCommands> m_documentCommands;
};

// Builds the program with the real port, boxes and beep, and runs it.
int runConsole(int argc, char** argv, EditionProfile edition);
