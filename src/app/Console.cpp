#include "Console.h"

#include "link/BusFrame.h"
#include "link/Clock.h"
#include "link/ConnectionSettings.h"
#include "link/ModeResets.h"
#include "link/StatusNotices.h"
#include "link/TransmitPump.h"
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
#include <QDir>
#include <QMessageBox>

Console::Console(EditionProfile edition, Prompter& prompter, SerialPort& port, Beeper& beeper,
                 const Clock& clock, QObject* parent)
    : QObject(parent), m_edition(edition), m_prompter(prompter), m_port(port), m_beeper(beeper),
      m_clock(clock)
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
    // No unit can be heard now: every lamp red, but an alarm is never hidden.
    const int units = m_state.range64 ? UnitTable::Size : UnitTable::Size / 2;
    for (int unit = 0; unit < units; ++unit)
        m_monitorWindows->setLamp(unit, m_units[unit].alarm == 1 ? UnitDisplay::Lamp::Blue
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

frmSetting* Console::existingSettingsWindow() const
{
    return m_settingsWindow;
}

frmSetting* Console::settingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new frmSetting(m_edition, *m_connection, [this] { mainWindow(); });
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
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
