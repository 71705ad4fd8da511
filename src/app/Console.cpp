#include "Console.h"

#include "ConsoleCommandLine.h"

#include "link/BusFrame.h"
#include "link/Clock.h"
#include "link/ConnectionSettings.h"
#include "link/ModeResets.h"
#include "link/SettingsStore.h"
#include "link/StatusNotices.h"
#include "link/TransmitPump.h"
#include "link/port/PortCatalog.h"
#include "busmonitor/BusTap.h"
#include "ui/frmBusMonitor.h"
#include "link/port/QtSerialPortAdapter.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"
#include "maintenance/TerminalParser.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/PollScheduler.h"
#include "monitor/PollingStatus.h"
#include "monitor/ResponseParser.h"
#include "monitor/UnitHealth.h"
#include "monitor/UnitHealthModel.h"
#include "ui/AppIcon.h"
#include "ui/DocumentCommands.h"
#include "ui/Layout.h"
#include "ui/MaintenanceWindows.h"
#include "ui/Mdimain.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/MonitorWindows.h"
#include "ui/QtCommonDialog.h"
#include "ui/QtDocumentPrinter.h"
#include "ui/SystemBeeper.h"
#include "ui/frmLogo.h"
#include "ui/frmPorts.h"
#include "ui/frmRemote.h"
#include "ui/frmSetting.h"

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>

Console::Console(EditionProfile edition, Prompter& prompter, SerialPort& port, Beeper& beeper,
                 const Clock& clock, QObject* parent)
    : QObject(parent), m_edition(edition), m_prompter(prompter), m_port(port), m_beeper(beeper),
      m_clock(clock), m_portLister(&PortCatalog::availablePorts)
{
    // Set on the application, so every window and the task bar show it.
    QApplication::setWindowIcon(appIcon());

    m_pump = std::make_unique<TransmitPump>(m_state, m_port);
    m_busTap = std::make_unique<BusTap>();
    m_pump->setObserver(m_busTap.get());
    m_scheduler = std::make_unique<PollScheduler>(m_state, *m_pump, m_beeper);
    m_dailyLog = std::make_unique<DailyLog>(m_state, m_units, m_clock);
    m_journal = std::make_unique<Journal>(m_clock, DailyLog::logRoot());
    m_connection = std::make_unique<ConnectionSettings>(m_state, m_port, *m_scheduler, m_prompter);

    m_scheduler->setLogDateCheck([this] { m_dailyLog->logDateCheck(); });

    m_responseParser = std::make_unique<ResponseParser>(m_state, m_units, m_port, *m_dailyLog);
    m_monitorWindows =
        std::make_unique<MonitorWindows>(m_state, m_units, [this] { return mainWindow(); });
    m_responseParser->setDisplay(m_monitorWindows.get());
    m_pump->setReplyReceiver([this] { m_responseParser->receiveCharacter(); });

    // Maintenance: the unit's screen lives in the remote keyboard window, which
    // is created (hidden) when output arrives before it was ever opened.
    m_terminalParser = std::make_unique<TerminalParser>(m_state, m_port);
    m_remoteKeyboard = std::make_unique<RemoteKeyboard>(m_state, m_units, *m_pump, *m_scheduler,
                                                        m_prompter);
    m_clockSetup = std::make_unique<ClockSetup>(m_state, m_units, *m_pump, *m_scheduler, m_clock);
    m_maintenanceWindows = std::make_unique<MaintenanceWindows>(
        *m_remoteKeyboard, *m_clockSetup, [this] { return mainWindow(); });
    const auto screen = [this]() -> TerminalScreen* {
        return m_maintenanceWindows->remoteWindow();
    };
    m_terminalParser->setScreen(screen);
    m_remoteKeyboard->setScreen(screen);
    m_pump->setTerminalReceiver([this] { m_terminalParser->receiveTerminalChar(); });
    connect(m_terminalParser.get(), &TerminalParser::clockReplyReceived, m_clockSetup.get(),
            &ClockSetup::showClockReply);
    connect(&m_notices, &StatusNotices::changed, this,
            [this](const QString& text, bool alarm) { mainWindow()->setNoticeText(text, alarm); });
    connect(m_connection.get(), &ConnectionSettings::portTextChanged, this,
            [this](const QString& text) { mainWindow()->setPortPanelText(text); });
    connect(&m_portMap, &PortMap::changed, this, &Console::showPortDevices);
    wireHealth();
    wireFaultReports();
}

void Console::wireFaultReports()
{
    m_dailyLog->setNotices(&m_notices);
    m_connection->setNotices(&m_notices);
    connect(m_dailyLog.get(), &DailyLog::cannotWrite, this,
            [this](const QString& folder, const QString& reason) {
                const QString text =
                    QStringLiteral("The log cannot be written in %1: %2. The lines wait and "
                                   "are written as soon as the disk takes them.")
                        .arg(folder, reason);
                m_journal->record(text);
                warnOperator(text);
            });
    connect(m_dailyLog.get(), &DailyLog::writingAgain, this, [this](quint64 late, quint64 dropped) {
        m_journal->record(QStringLiteral("Log written again: %1 lines written late, %2 dropped")
                              .arg(late)
                              .arg(dropped));
    });
    connect(m_connection.get(), &ConnectionSettings::portLost, this, &Console::onPortLost);
    connect(m_connection.get(), &ConnectionSettings::portReopened, this,
            [this] { m_journal->record(QStringLiteral("Port reopened")); });
    // What reached the port is read before the next frame goes out; a reply
    // still incomplete then has lost its slot (a unit answers only in its own).
    m_pump->setBeforeFrame([this] {
        m_port.drainInput();
        m_responseParser->abandonReply("no ETX before the next frame");
    });
    m_pump->setReplyFinishing([this] { return m_responseParser->replyFinishing(); });
    m_responseParser->setReplyAbandoned([this](int unit, const char* why) {
        const QString who = unit >= 0 ? QStringLiteral("unit ") + QString::fromLatin1(addressText(unit))
                                      : QStringLiteral("an unknown unit");
        m_journal->record(QStringLiteral("Reply of %1 dropped: %2").arg(who, QLatin1String(why)));
    });
}

void Console::onPortLost(const QString& reason)
{
    // A frame cut by the loss is dropped; the units' text buffers stay.
    m_responseParser->abandonReply("port lost");
    // Nobody is polled until the port is back: no slot counts as a miss.
    m_pollingStatus->pause(QStringLiteral("Port lost"));
    // No unit can be heard now: every lamp red, but an alarm is never hidden.
    // The lamps go through the accounting, which keeps each lamp's colour.
    const int units = m_state.range64 ? UnitTable::Size : UnitTable::Size / 2;
    for (int unit = 0; unit < units; ++unit)
        m_health->setLamp(unit, m_units[unit].alarm == 1 ? UnitDisplay::Lamp::Blue
                                                         : UnitDisplay::Lamp::Red);
    m_journal->record(QStringLiteral("Port lost: ") + reason);
}

void Console::warnOperator(const QString& text)
{
    // Not modal: the bus goes on while the operator reads it.
    auto* box = new QMessageBox(QMessageBox::Warning, applicationTitle(), text, QMessageBox::Ok,
                                existingMainWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

Console::~Console()
{
    // Windows go first: they refer to the core objects.
    delete m_portsWindow;
    delete m_busMonitorWindow;
    delete m_logoWindow;
    delete m_settingsWindow;
    delete m_mainWindow;
}

void Console::start()
{
    const QString unreadable = QtSerialPortAdapter::unreadableSettingsFile();
    if (!unreadable.isEmpty())
        m_prompter.showMessage(applicationTitle(),
                               QStringLiteral("The settings file %1 cannot be read; the default "
                                              "devices are used.")
                                   .arg(QDir::toNativeSeparators(unreadable)));
    frmSetting* settings = settingsWindow();
    Layout::centre(settings);
    settings->show();
}

Mdimain* Console::mainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = new Mdimain(m_edition, m_prompter);
        // Top-level windows stay above the main window, so none is lost behind it.
        m_monitorWindows->setOwner(m_mainWindow);
        m_maintenanceWindows->setOwner(m_mainWindow);
        wireMainWindow();
        runMainLoad();
    }
    return m_mainWindow;
}

void Console::runMainLoad()
{
    // The window has read its position and shows " Not Connect "; the rest is the core's.
    m_scheduler->armPollTimer();
    applyMainLoadValues(m_state, m_units);
    m_dailyLog->createLogFolders();
    m_scheduler->startWatchdog();
}

void Console::wireMainWindow()
{
    Mdimain* main = m_mainWindow;
    connect(main, &Mdimain::exitRequested, this, &Console::exitRequested);
    connect(main->SubBaudRate, &QAction::triggered, this, &Console::reconfigure);
    connect(main->SubAboutt, &QAction::triggered, this, &Console::showAbout);
    connect(main->subPorts, &QAction::triggered, this, &Console::showPorts);
    connect(main->subKeyborad, &QAction::triggered, m_remoteKeyboard.get(),
            &RemoteKeyboard::enterRemoteKeyboard);
    connect(main->subSetTD, &QAction::triggered, m_clockSetup.get(), &ClockSetup::openClockSetup);
    connect(main->SubViewStatus, &QAction::triggered, m_monitorWindows.get(),
            &MonitorWindows::showStatusPanel);
    connect(main->SubHealth, &QAction::triggered, m_monitorWindows.get(),
            &MonitorWindows::showHealthWindow);
    // Every text window, unit or file, goes through the same closing handling.
    connect(main, &Mdimain::documentAdded, m_monitorWindows.get(), &MonitorWindows::watchDocument);
    connect(main->subOpen, &QAction::triggered, this, [this] { documentCommands()->open(); });
    connect(main->SubPrint, &QAction::triggered, this, [this] { documentCommands()->print(); });
    connect(main->subBusMonitor, &QAction::triggered, this, [this] {
        frmBusMonitor* monitor = busMonitorWindow();
        monitor->show();
        monitor->raise();
        monitor->activateWindow();
    });
}

frmBusMonitor* Console::busMonitorWindow()
{
    if (!m_busMonitorWindow) {
        m_busMonitorWindow = new frmBusMonitor(*m_busTap);
        m_busMonitorWindow->setAttribute(Qt::WA_DeleteOnClose);
        Layout::ownBy(m_busMonitorWindow, m_mainWindow);
    }
    return m_busMonitorWindow;
}

DocumentCommands* Console::documentCommands()
{
    if (!m_documentCommands) {
        if (!m_comDialog) {
            m_qtPrinter = std::make_unique<QtDocumentPrinter>();
            m_qtComDialog = std::make_unique<QtCommonDialog>(
                *m_qtPrinter, [this]() -> QWidget* { return existingMainWindow(); });
            m_comDialog = m_qtComDialog.get();
            m_documentPrinter = m_qtPrinter.get();
        }
        Mdimain* main = mainWindow();
        m_documentCommands =
            new DocumentCommands(*main, *m_comDialog, *m_documentPrinter, m_clock, main);
    }
    return m_documentCommands;
}

void Console::setDocumentServices(CommonDialog& dialog, DocumentPrinter& printer)
{
    m_comDialog = &dialog;
    m_documentPrinter = &printer;
}

Mdimain* Console::existingMainWindow() const
{
    return m_mainWindow;
}

frmLogo* Console::existingLogoWindow() const
{
    return m_logoWindow;
}

frmSetting* Console::existingSettingsWindow() const
{
    return m_settingsWindow;
}

frmSetting* Console::settingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new frmSetting(m_edition, *m_connection, [this] { mainWindow(); });
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
        // Its load made the main window; from now on it stays above it.
        Layout::ownBy(m_settingsWindow, m_mainWindow);
        connect(m_settingsWindow, &frmSetting::accepted, this, &Console::onSettingsAccepted);
        connect(m_settingsWindow, &frmSetting::closedBeforeOk, this, &Console::exitRequested);
        connect(m_settingsWindow->ComboSelect, &QComboBox::currentIndexChanged, this,
                &Console::showPortDevices);
        showPortDevices();
    }
    return m_settingsWindow;
}

void Console::onSettingsAccepted()
{
    mainWindow()->raiseToFront();
    settingsWindow()->hide();
}

frmLogo* Console::logoWindow()
{
    if (!m_logoWindow) {
        m_logoWindow = new frmLogo(m_edition);
        m_logoWindow->setAttribute(Qt::WA_DeleteOnClose);
        Layout::ownBy(m_logoWindow, m_mainWindow);
        Layout::centre(m_logoWindow);
    }
    return m_logoWindow;
}

void Console::showAbout()
{
    logoWindow()->show();
    m_logoWindow->raise();
}

frmPorts* Console::portsWindow()
{
    if (!m_portsWindow) {
        m_portsWindow = new frmPorts(m_portMap, m_portLister);
        m_portsWindow->setAttribute(Qt::WA_DeleteOnClose);
        Layout::centre(m_portsWindow);
    }
    return m_portsWindow;
}

void Console::setPortLister(std::function<PortInfoList()> lister)
{
    m_portLister = std::move(lister);
}

void Console::showPorts()
{
    portsWindow()->show();
    m_portsWindow->raise();
}

// The settings window's port entries name the device each one opens.
void Console::showPortDevices()
{
    if (!m_settingsWindow)
        return;
    QComboBox* list = m_settingsWindow->ComboSelect;
    for (int com = PortMap::firstPort; com <= PortMap::lastPort && com <= list->count(); ++com)
        list->setItemData(com - 1, PortMap::device(com), Qt::ToolTipRole);
    list->setToolTip(list->itemData(list->currentIndex(), Qt::ToolTipRole).toString());
}

void Console::wireHealth()
{
    m_health = std::make_unique<UnitHealth>(m_units, m_clock, *m_journal, m_notices);
    QString badValue;
    m_health->setLostAfterMisses(UnitHealth::lostAfterMissesSetting(SettingsStore(), &badValue));
    if (!badValue.isNull())
        m_journal->record(QStringLiteral("Setting [Monitor] LostAfterMisses \"%1\" is not 1 to 100, "
                                         "%2 used")
                              .arg(badValue.simplified())
                              .arg(m_health->lostAfterMisses()));
    m_healthModel = std::make_unique<UnitHealthModel>(*m_health, m_state);
    m_pollingStatus = std::make_unique<PollingStatus>(*m_journal, m_notices, *m_health);

    // Lamps and lines pass the accounting on their way to the windows.
    m_health->setDisplay(m_monitorWindows.get());
    m_responseParser->setDisplay(m_health.get());
    m_responseParser->setHealth(m_health.get());
    m_monitorWindows->setHealth(m_health.get(), m_healthModel.get());
    connect(m_health.get(), &UnitHealth::alarmRaised, m_monitorWindows.get(),
            &MonitorWindows::onAlarmRaised);
    connect(m_scheduler.get(), &PollScheduler::enquirySent, m_health.get(),
            &UnitHealth::enquirySent);
    connect(m_scheduler.get(), &PollScheduler::enquirySent, m_pollingStatus.get(),
            &PollingStatus::enquirySent);

    connect(m_connection.get(), &ConnectionSettings::portOpened, this, [this](int port) {
        m_pollingStatus->portOpened(port, m_port.deviceName());
    });
    connect(m_connection.get(), &ConnectionSettings::portOpenFailed, this,
            [this](int port, const QString& error) {
                m_pollingStatus->portFailed(port, m_port.deviceName(), error);
            });
    connect(m_remoteKeyboard.get(), &RemoteKeyboard::showRequested, this,
            [this] { m_pollingStatus->maintenanceEntered(QStringLiteral("Remote Keyboard")); });
    connect(m_remoteKeyboard.get(), &RemoteKeyboard::mainWindowRequested, m_pollingStatus.get(),
            &PollingStatus::maintenanceLeft);
    connect(m_clockSetup.get(), &ClockSetup::showRequested, this,
            [this] { m_pollingStatus->maintenanceEntered(QStringLiteral("Clock Set-up")); });
    connect(m_clockSetup.get(), &ClockSetup::mainWindowRequested, m_pollingStatus.get(),
            &PollingStatus::maintenanceLeft);
    connect(this, &Console::exitRequested, this,
            [this] { m_journal->record(QStringLiteral("Console closed")); });
}

void Console::reconfigure()
{
    m_pollingStatus->pause(QStringLiteral("Settings"));
    m_connection->beginReconfigure();
    const bool loadedAfresh = !m_settingsWindow;
    frmSetting* settings = settingsWindow();
    if (loadedAfresh)
        Layout::centre(settings);
    settings->show();
    settings->raise();
    m_connection->endReconfigure();
}

int runConsole(int argc, char** argv, EditionProfile edition)
{
    // --help and --version answer before any window system is needed.
    ConsoleCommandLine commandLine(edition);
    if (const auto early = commandLine.answerEarly(argc, argv))
        return *early;
    QApplication application(argc, argv);
    if (const auto refused = commandLine.check(QApplication::arguments()))
        return *refused;
    QApplication::setApplicationName(applicationTitle());
    QApplication::setOrganizationName(applicationTitle());
    // The program ends only by Exit, the exit question or the settings window.
    QApplication::setQuitOnLastWindowClosed(false);

    MessageBoxPrompter prompter;
    QtSerialPortAdapter port;
    SystemBeeper beeper;
    Clock clock;
    Console console(edition, prompter, port, beeper, clock);
    QObject::connect(&console, &Console::exitRequested, &application,
                     [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    console.start();
    return QApplication::exec();
}
