#include "Console.h"

#include "ConsoleCommandLine.h"

#include "link/Clock.h"
#include "link/ConnectionSettings.h"
#include "link/ModeResets.h"
#include "link/SettingsStore.h"
#include "link/StatusNotices.h"
#include "link/TransmitPump.h"
#include "link/port/PortCatalog.h"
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

Console::Console(EditionProfile edition, Prompter& prompter, SerialPort& port, Beeper& beeper,
                 const Clock& clock, QObject* parent)
    : QObject(parent), m_edition(edition), m_prompter(prompter), m_port(port), m_beeper(beeper),
      m_clock(clock), m_portLister(&PortCatalog::availablePorts)
{
    // Set on the application, so every window and the task bar show it.
    QApplication::setWindowIcon(appIcon());

    m_pump = std::make_unique<TransmitPump>(m_state, m_port);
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
}

Console::~Console()
{
    // Windows go first: they refer to the core objects.
    delete m_portsWindow;
    delete m_logoWindow;
    delete m_settingsWindow;
    delete m_mainWindow;
}

void Console::start()
{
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
