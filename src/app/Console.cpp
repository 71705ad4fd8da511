#include "Console.h"

#include "ConsoleCommandLine.h"
#include "ProgramEnd.h"

#include "alarms/AlarmBook.h"
#include "alarms/AlarmSettings.h"
#include "alarms/OperatorLogin.h"
#include "alarms/SessionOperator.h"
#include "bus/BusCore.h"
#include "bus/BeeperRelay.h"
#include "link/BusFrame.h"
#include "link/BusIdentity.h"
#include "link/HeadlessProgram.h"
#include "link/Clock.h"
#include "link/ConnectionSettings.h"
#include "link/ModeResets.h"
#include "link/Questions.h"
#include "link/SettingsFileCheck.h"
#include "link/HistorySearchAddress.h"
#include "link/SettingsStore.h"
#include "link/StatusNotices.h"
#include "link/ThreadCheck.h"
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
#include "monitor/LogRootLock.h"
#include "monitor/PollScheduler.h"
#include "monitor/PollingStatus.h"
#include "monitor/ResponseParser.h"
#include "monitor/UnitHealth.h"
#include "monitor/HealthFeed.h"
#include "monitor/UnitHealthModel.h"
#include "ui/AlarmWindows.h"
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
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QStatusBar>

Console::Console(EditionProfile edition, Prompter& prompter, SerialPort& port, Beeper& beeper,
                 const Clock& clock, const BusDesign& design, QObject* parent)
    : QObject(parent), m_edition(edition), m_prompter(prompter), m_clock(clock),
      m_beeperRelay(std::make_unique<BeeperRelay>(beeper)), m_port(port),
      m_busThread(design.ownThread), m_portLister(&PortCatalog::availablePorts)
{
    // Set on the application, so every window and the task bar show it.
    QApplication::setWindowIcon(appIcon());

    // The bus is built on its thread, so every timer and notifier of it lives there.
    m_port.moveToThread(m_busThread.thread());
    m_busThread.runAndWait([&] {
        m_bus = std::make_unique<BusCore>(m_port, *m_beeperRelay, m_clock);
        m_bus->pump().setPerByte(design.wirePerByte);
    });
    connect(&m_bus->questions(), &Questions::asked, this, &Console::askOperator);

    m_healthModel = std::make_unique<UnitHealthModel>();
    connect(&m_bus->healthFeed(), &HealthFeed::snapshotTaken, m_healthModel.get(),
            &UnitHealthModel::show);
    m_monitorWindows = std::make_unique<MonitorWindows>(m_bus->unitWindows(),
                                                        [this] { return mainWindow(); });
    m_monitorWindows->setHealth(m_healthModel.get());
    connect(m_bus.get(), &BusCore::lampChanged, m_monitorWindows.get(), &MonitorWindows::setLamp);
    connect(m_bus.get(), &BusCore::unitLineShown, m_monitorWindows.get(),
            &MonitorWindows::appendLine);
    connect(&health(), &UnitHealth::alarmRaised, m_monitorWindows.get(),
            &MonitorWindows::onAlarmRaised);
    connect(&connection(), &ConnectionSettings::settingsAccepted, m_monitorWindows.get(),
            &MonitorWindows::setRange64);

    // The book lives on the bus thread; its copies come here queued.
    m_alarmWindows = std::make_unique<AlarmWindows>(
        m_bus->alarmBook(), [this]() -> QWidget* { return existingMainWindow(); });
    m_alarmWindows->setDesktopEntry(Edition::desktopEntry(m_edition));
    SettingsStore store;
    m_operator = std::make_unique<SessionOperator>(m_prompter, applicationTitle(), operatorLogin(),
                                                   AlarmSettings::fromSettings(store).askOperator);
    m_alarmWindows->setOperator(m_operator.get());
    connect(m_alarmWindows.get(), &AlarmWindows::acknowledgementRefused, this, [this](const QString& why) {
        if (Mdimain* main = existingMainWindow())
            main->statusBar()->showMessage(why, refusalShownMs);
    });
    postTo(m_bus.get(), [bus = m_bus.get()] { bus->alarmBook().refresh(); });

    m_maintenanceWindows = std::make_unique<MaintenanceWindows>(
        remoteKeyboard(), clockSetup(), m_bus->screen(), [this] { return mainWindow(); });

    // Only a window that stands is told: a notice never makes one again.
    connect(&notices(), &StatusNotices::changed, this, [this](const QString& text, bool alarm) {
        if (Mdimain* main = existingMainWindow())
            main->setNoticeText(text, alarm);
    });
    connect(&connection(), &ConnectionSettings::portTextChanged, this, [this](const QString& text) {
        if (Mdimain* main = existingMainWindow())
            main->setPortPanelText(text);
    });
    connect(m_bus.get(), &BusCore::operatorWarning, this, &Console::warnOperator);
    connect(this, &Console::exitRequested, m_bus.get(), &BusCore::recordClosed);
    // The end runs while the windows stand; the program quits when it is done.
    m_end = std::make_unique<ProgramEnd>(m_busThread, *m_bus, m_prompter, applicationTitle());
    m_end->setNotices([this] { return m_alarmWindows ? m_alarmWindows->existingNotifier() : nullptr; });
    connect(this, &Console::exitRequested, m_end.get(), &ProgramEnd::begin);
    connect(m_end.get(), &ProgramEnd::ended, this, &Console::programEnded);
    connect(&m_portMap, &PortMap::changed, this, &Console::showPortDevices);
    connect(&connection(), &ConnectionSettings::portOpened, this,
            [this](int opened) { m_openedPort = opened; });
    // OK of the settings window, as the bus side ran it.
    connect(&connection(), &ConnectionSettings::settingsAccepted, this,
            &Console::onSettingsAccepted);
    connect(&connection(), &ConnectionSettings::closedBeforeOk, this, &Console::exitRequested);
    // The picker needs no main window: it is the way out of a first run.
    connect(&connection(), &ConnectionSettings::portChoiceAsked, this,
            [this] { showPorts(m_settingsWindow); });
}

void Console::askOperator(const Question& question)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Modal here, on the UI thread; the bus polls on while the box stands.
    const bool yes = Questions::put(m_prompter, question);
    postTo(&m_bus->questions(),
           [questions = &m_bus->questions(), id = question.id, yes] { questions->answer(id, yes); });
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
    // A console torn down without its end (a test, an embedding program)
    // still finishes its logs; the note then goes to standard error.
    m_end->finishWithoutWindows();
    // Windows go first: they refer to the core objects. No event loop runs
    // from here on, so nothing queued reaches them while they go.
    delete m_portsWindow;
    delete m_busMonitorWindow;
    delete m_logoWindow;
    delete m_settingsWindow;
    delete m_mainWindow;
    m_maintenanceWindows.reset();
    m_alarmWindows.reset();
    m_monitorWindows.reset();
    m_healthModel.reset();
    // The bus ends on its own thread, after what was posted to it (the
    // end's step among it); the port comes back to the thread that owns it.
    QThread* owner = thread();
    m_busThread.runAndWait([&] {
        m_bus.reset();
        m_port.moveToThread(owner);
    });
    // What the bus answered last is dropped with the end.
    m_end.reset();
}

void Console::start()
{
    const QString unreadable = QtSerialPortAdapter::unreadableSettingsFile();
    if (!unreadable.isEmpty()) {
        const QString why = SettingsFileCheck::problem(unreadable);
        m_prompter.showMessage(applicationTitle(),
                               QStringLiteral("The settings file %1 cannot be read%2; the default "
                                              "devices are used.")
                                   .arg(QDir::toNativeSeparators(unreadable),
                                        why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }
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
        m_alarmWindows->setOwner(m_mainWindow);
        wireMainWindow();
        runMainLoad();
    }
    return m_mainWindow;
}

void Console::runMainLoad()
{
    // The window has read its position and shows " Not Connect "; the rest is the core's.
    postTo(m_bus.get(), [bus = m_bus.get()] { bus->mainLoad(); });
}

void Console::wireMainWindow()
{
    Mdimain* main = m_mainWindow;
    connect(main, &Mdimain::exitRequested, this, &Console::exitRequested);
    connect(main->SubBaudRate, &QAction::triggered, this, &Console::reconfigure);
    connect(main->SubAboutt, &QAction::triggered, this, &Console::showAbout);
    connect(main->subPorts, &QAction::triggered, this, [this] { showPorts(m_mainWindow); });
    // Commands for the bus side run on its thread (queued: the receivers live there).
    connect(main->subKeyborad, &QAction::triggered, &remoteKeyboard(),
            &RemoteKeyboard::enterRemoteKeyboard);
    connect(main->subSetTD, &QAction::triggered, &clockSetup(), &ClockSetup::openClockSetup);
    connect(main->SubViewStatus, &QAction::triggered, m_monitorWindows.get(),
            &MonitorWindows::showStatusPanel);
    connect(main->SubHealth, &QAction::triggered, m_monitorWindows.get(),
            &MonitorWindows::showHealthWindow);
    connect(main->SubAlarms, &QAction::triggered, m_alarmWindows.get(),
            &AlarmWindows::showAlarmsWindow);
    wireHistorySearch();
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

// "Search History..." opens the board's search in the browser, offered when
// the settings name the board's address (a bad one is journaled by the bus
// with the other settings).
void Console::wireHistorySearch()
{
    QString problem;
    const QUrl address = HistorySearchAddress::fromSettings(SettingsStore(), &problem);
    QAction* entry = m_mainWindow->subSearchHistory;
    entry->setVisible(address.isValid());
    if (!address.isValid())
        return;
    entry->setStatusTip(address.toString());
    connect(entry, &QAction::triggered, this, [this, address] {
        if (!QDesktopServices::openUrl(address))
            m_mainWindow->setNoticeText(QStringLiteral("No browser opened %1").arg(address.toString()), false);
    });
}

frmBusMonitor* Console::busMonitorWindow()
{
    if (!m_busMonitorWindow) {
        m_busMonitorWindow = new frmBusMonitor(busTap());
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
        m_settingsWindow = new frmSetting(m_edition, connection(), [this] { mainWindow(); });
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
        // Its load made the main window; from now on it stays above it.
        Layout::ownBy(m_settingsWindow, m_mainWindow);
        connect(m_settingsWindow->ComboSelect, &QComboBox::currentIndexChanged, this,
                &Console::showPortDevices);
        showPortDevices();
    }
    return m_settingsWindow;
}

void Console::onSettingsAccepted()
{
    TAVRIX_ON_OWN_THREAD(this);
    mainWindow()->raiseToFront();
    if (m_settingsWindow)
        m_settingsWindow->hide(); // it stays loaded and keeps its choices
    // Publishing starts with the first port opened, which names the bus; the
    // core runs it on the bus thread.
    postTo(m_bus.get(), [bus = m_bus.get(), port = QStringLiteral("COM%1").arg(m_openedPort)] {
        bus->startPublishing(port);
    });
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

void Console::showPorts(QWidget* owner)
{
    Layout::ownBy(portsWindow(), owner);
    m_portsWindow->show();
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

void Console::reconfigure()
{
    postTo(m_bus.get(), [bus = m_bus.get()] { bus->beginReconfigure(); });
    const bool loadedAfresh = !m_settingsWindow;
    frmSetting* settings = settingsWindow();
    if (loadedAfresh)
        Layout::centre(settings);
    settings->show();
    settings->raise();
    postTo(m_bus.get(), [bus = m_bus.get()] { bus->endReconfigure(); });
}

namespace {

// The console's bus identity ([Bus] of its settings file) and its claim on
// the log root. Null, after telling the operator, when another bus master
// holds the root.
std::unique_ptr<LogRootLock> claimLogRoot(Prompter& prompter, const QString& program)
{
    SettingsStore store;
    BusIdentity identity;
    QString bad;
    if (!BusIdentity::fromSettings(store, QString(), &identity, &bad)) {
        prompter.showMessage(applicationTitle(),
                             QStringLiteral("Setting %1 in %2; the default is used.")
                                 .arg(bad, QDir::toNativeSeparators(store.fileName())));
        identity = BusIdentity();
        identity.logRoot = BusIdentity::defaultLogRoot(QString());
    }
    BusIdentity::use(identity);
    auto lock = std::make_unique<LogRootLock>(DailyLog::logRoot());
    const QString holder = QStringLiteral("%1 (settings %2), process %3")
                               .arg(program, QDir::toNativeSeparators(store.fileName()))
                               .arg(QCoreApplication::applicationPid());
    if (lock->claim(holder) == LogRootLock::Claim::Held) {
        prompter.showMessage(applicationTitle(),
                             lock->refusal(QStringLiteral("[Bus] LogRoot= in %1 (a second console "
                                                          "takes its own file with --config)")
                                               .arg(QDir::toNativeSeparators(store.fileName()))));
        return nullptr;
    }
    // A root that cannot be made is the log's to report, as it always was.
    return lock;
}

} // namespace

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

    if (!commandLine.configFile().isEmpty()
        && !HeadlessProgram::useConfigFile(qPrintable(commandLine.programName()),
                                           commandLine.configFile()))
        return 2;

    MessageBoxPrompter prompter;
    // The bus's log root is its own: a second bus master on it is refused.
    std::unique_ptr<LogRootLock> rootLock = claimLogRoot(prompter, commandLine.programName());
    if (!rootLock)
        return 2;
    QtSerialPortAdapter port;
    SystemBeeper beeper;
    Clock clock;
    Console console(edition, prompter, port, beeper, clock);
    // Exit ends the program once the end has finished the logs and told the operator.
    QObject::connect(&console, &Console::programEnded, &application,
                     [](int exitCode) { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
    console.start();
    return QApplication::exec();
}
