#include "Console.h"

#include "link/Clock.h"
#include "link/ConnectionSettings.h"
#include "link/ModeResets.h"
#include "link/StatusNotices.h"
#include "link/TransmitPump.h"
#include "busmonitor/BusTap.h"
#include "ui/frmBusMonitor.h"
#include "link/port/QtSerialPortAdapter.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"
#include "maintenance/TerminalParser.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/PollScheduler.h"
#include "monitor/ResponseParser.h"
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
#include "ui/frmRemote.h"
#include "ui/frmSetting.h"

#include <QApplication>
#include <QAction>

Console::Console(EditionProfile edition, Prompter& prompter, SerialPort& port, Beeper& beeper,
                 const Clock& clock, QObject* parent)
    : QObject(parent), m_edition(edition), m_prompter(prompter), m_port(port), m_beeper(beeper),
      m_clock(clock)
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
}

Console::~Console()
{
    // Windows go first: they refer to the core objects.
    delete m_busMonitorWindow;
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
    connect(main->subKeyborad, &QAction::triggered, m_remoteKeyboard.get(),
            &RemoteKeyboard::enterRemoteKeyboard);
    connect(main->subSetTD, &QAction::triggered, m_clockSetup.get(), &ClockSetup::openClockSetup);
    connect(main->SubViewStatus, &QAction::triggered, m_monitorWindows.get(),
            &MonitorWindows::showStatusPanel);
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

void Console::reconfigure()
{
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
    QApplication application(argc, argv);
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
