#include "BusCore.h"
#include "RealTimeRequest.h"

#include "alarms/AlarmBook.h"
#include "alarms/SiteUnits.h"
#include "BusPublishing.h"
#include "busmonitor/BusTap.h"
#include "link/BusFrame.h"
#include "link/BusIdentity.h"
#include "link/Clock.h"
#include "link/ThreadCheck.h"
#include "link/ConnectionSettings.h"
#include "link/Questions.h"
#include "link/SerialPort.h"
#include "link/SettingsKeys.h"
#include "link/SettingsKeys.h"
#include "link/SettingsStore.h"
#include "link/TransmitPump.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/MaintenanceMode.h"
#include "maintenance/RemoteKeyboard.h"
#include "maintenance/TerminalParser.h"
#include "maintenance/TerminalScreenRelay.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/PollScheduler.h"
#include "monitor/PollingStatus.h"
#include "monitor/ResponseParser.h"
#include "link/ModeResets.h"
#include "monitor/UnitDisplay.h"
#include "monitor/HealthFeed.h"
#include "monitor/UnitHealth.h"
#include "monitor/UnitWindows.h"

#include <QDir>
#include <QFile>

#include <utility>

BusCore::BusCore(SerialPort& port, Beeper& beeper, const Clock& clock, QObject* parent)
    : QObject(parent), m_port(port), m_beeper(beeper), m_clock(clock),
      m_questions(std::make_unique<Questions>()),
      m_pump(std::make_unique<TransmitPump>(m_state, m_port)),
      m_busTap(std::make_unique<BusTap>()),
      m_scheduler(std::make_unique<PollScheduler>(m_state, *m_pump, m_beeper)),
      m_dailyLog(std::make_unique<DailyLog>(m_state, m_units, m_clock)),
      m_journal(std::make_unique<Journal>(m_clock, DailyLog::logRoot())),
      m_connection(std::make_unique<ConnectionSettings>(m_state, m_port, *m_scheduler, *m_questions)),
      m_responseParser(std::make_unique<ResponseParser>(m_state, m_units, m_port, *m_dailyLog)),
      m_health(std::make_unique<UnitHealth>(m_units, m_clock, *m_journal, m_notices)),
      m_alarmBook(std::make_unique<AlarmBook>(m_clock, *m_journal)),
      m_pollingStatus(std::make_unique<PollingStatus>(*m_journal, m_notices, *m_health)),
      m_terminalParser(std::make_unique<TerminalParser>(m_state, m_port)),
      m_maintenance(std::make_unique<MaintenanceMode>(m_state, m_units)),
      m_remoteKeyboard(std::make_unique<RemoteKeyboard>(m_state, m_units, *m_pump, *m_scheduler,
                                                        *m_questions, *m_maintenance)),
      m_clockSetup(std::make_unique<ClockSetup>(m_state, m_units, *m_pump, *m_scheduler, m_clock,
                                                *m_maintenance)),
      m_screen(std::make_unique<TerminalScreenRelay>()),
      m_unitWindows(std::make_unique<UnitWindows>(m_units)),
      m_healthFeed(std::make_unique<HealthFeed>(
          *m_health, [this] { return m_state.range64 ? UnitTable::Size : UnitTable::Size / 2; }))
{
    wireParts();
    wireHealth();
    wireAlarms();
    wireFaultReports();
}

int BusCore::unitOfAddress(const QByteArray& address)
{
    int unit = -1;
    if (address.size() != 2 || !parseDecimal(address, &unit) || !UnitTable::isUnit(unit))
        return -1;
    return unit;
}

void BusCore::wireParts()
{
    m_pump->setObserver(m_busTap.get());
    // A journal line the disk refuses waits with the log's lines.
    m_journal->setLog(m_dailyLog.get());
    m_scheduler->setLogDateCheck([this] { m_dailyLog->logDateCheck(); });
    connect(m_journal.get(), &Journal::recorded, this, &BusCore::journalLine);
    connect(m_dailyLog.get(), &DailyLog::lineTaken, this, &BusCore::onLineTaken);
    m_pump->setReplyReceiver([this] { m_responseParser->receiveCharacter(); });
    m_pump->setTerminalReceiver([this] { m_terminalParser->receiveTerminalChar(); });
    connect(m_terminalParser.get(), &TerminalParser::clockReplyReceived, m_clockSetup.get(),
            &ClockSetup::showClockReply);
    m_terminalParser->setScreen([this]() -> TerminalScreen* { return m_screen.get(); });
    m_remoteKeyboard->setScreen([this]() -> TerminalScreen* { return m_screen.get(); });
}

void BusCore::onLineTaken(const QByteArray& address, const QByteArray& line)
{
    emit lineLogged(unitOfAddress(address), m_clock.now(), line);
}

BusCore::~BusCore() = default;

void BusCore::setLamp(int unit, Lamp lamp)
{
    TAVRIX_ON_OWN_THREAD(this);
    emit lampChanged(unit, lamp);
    unitTouched(unit);
}

void BusCore::unitTouched(int unit)
{
    // A reply sets the lamp before its alarm is counted: the unit's state
    // goes out once the handling of the event is over, whole.
    if (!UnitTable::isUnit(unit))
        return;
    const bool first = m_touchedUnits.isEmpty();
    m_touchedUnits.insert(unit);
    if (first)
        QMetaObject::invokeMethod(this, &BusCore::sendUnitStates, Qt::QueuedConnection);
}

void BusCore::sendUnitStates()
{
    const QSet<int> units = std::exchange(m_touchedUnits, {});
    for (int unit : units)
        emit unitStateChanged(unit, m_health->counters(unit));
}

void BusCore::appendLine(int unit, const QByteArray& line)
{
    TAVRIX_ON_OWN_THREAD(this);
    emit unitLineShown(unit, line);
}

void BusCore::wireHealth()
{
    // A new range changes the table's rows at once.
    connect(m_connection.get(), &ConnectionSettings::settingsAccepted, m_healthFeed.get(),
            &HealthFeed::refresh);

    // Lamps and lines pass the accounting on their way to the windows.
    m_health->setDisplay(this);
    m_responseParser->setDisplay(m_health.get());
    m_responseParser->setHealth(m_health.get());
    connect(m_health.get(), &UnitHealth::alarmRaised, this, &BusCore::unitTouched);
    connect(m_scheduler.get(), &PollScheduler::enquirySent, m_health.get(),
            &UnitHealth::enquirySent);
    connect(m_scheduler.get(), &PollScheduler::enquirySent, m_pollingStatus.get(),
            &PollingStatus::enquirySent);

    connect(m_connection.get(), &ConnectionSettings::portOpened, this, &BusCore::onPortOpened);
    connect(m_connection.get(), &ConnectionSettings::portOpenFailed, this,
            &BusCore::onPortOpenFailed);
    connect(m_remoteKeyboard.get(), &RemoteKeyboard::visitOpened, this,
            &BusCore::onRemoteKeyboardShown);
    connect(m_remoteKeyboard.get(), &RemoteKeyboard::mainWindowRequested, m_pollingStatus.get(),
            &PollingStatus::maintenanceLeft);
    connect(m_clockSetup.get(), &ClockSetup::visitOpened, this, &BusCore::onClockSetupShown);
    connect(m_clockSetup.get(), &ClockSetup::mainWindowRequested, m_pollingStatus.get(),
            &PollingStatus::maintenanceLeft);
}

void BusCore::onPortOpened(int port)
{
    m_pollingStatus->portOpened(port, m_port.deviceName());
}

void BusCore::onPortOpenFailed(int port, const QString& error)
{
    m_pollingStatus->portFailed(port, m_port.deviceName(), error);
}

void BusCore::onRemoteKeyboardShown()
{
    m_pollingStatus->maintenanceEntered(QStringLiteral("Remote Keyboard"));
}

void BusCore::onClockSetupShown()
{
    m_pollingStatus->maintenanceEntered(QStringLiteral("Clock Set-up"));
}

void BusCore::wireFaultReports()
{
    m_dailyLog->setNotices(&m_notices);
    m_connection->setNotices(&m_notices);
    connect(m_dailyLog.get(), &DailyLog::cannotWrite, this, &BusCore::recordLogCannotWrite);
    connect(m_dailyLog.get(), &DailyLog::writingAgain, this, &BusCore::recordLogWritingAgain);
    connect(m_dailyLog.get(), &DailyLog::rescuedRestored, this, &BusCore::recordRescuedRestored);
    connect(m_dailyLog.get(), &DailyLog::rescuing, this, &BusCore::recordRescuing);
    connect(m_dailyLog.get(), &DailyLog::unfinishedRestored, this,
            &BusCore::recordUnfinishedRestored);
    connect(m_connection.get(), &ConnectionSettings::portLost, this, &BusCore::onPortLost);
    connect(m_connection.get(), &ConnectionSettings::portClosed, m_pump.get(),
            &TransmitPump::dropFrames);
    connect(m_connection.get(), &ConnectionSettings::closedWithPortClosed, this,
            &BusCore::onClosedWithPortClosed);
    connect(m_connection.get(), &ConnectionSettings::portReopened, this,
            &BusCore::recordPortReopened);
    // What reached the port is read before the next frame goes out; a reply
    // still incomplete then has lost its slot (a unit answers only in its own).
    m_pump->setBeforeFrame([this] {
        m_port.drainInput();
        m_responseParser->abandonReply("no ETX before the next frame");
    });
    // In a maintenance mode a reply that began before it may finish; once it
    // has had its time it is cut, and the terminal takes the bytes from there.
    m_pump->setReplyFinishing([this] {
        const bool finishing = m_responseParser->replyFinishing();
        if (!finishing)
            m_responseParser->abandonReply("cut by a maintenance mode");
        return finishing;
    });
    connect(m_scheduler.get(), &PollScheduler::enquirySent, this, &BusCore::onEnquirySent);
    m_responseParser->setReplyAbandoned(
        [this](int unit, const char* why) { recordReplyAbandoned(unit, why); });
}

void BusCore::onEnquirySent(const QByteArray& address)
{
    // A reply lost before its address was complete is the polled unit's.
    const int unit = unitOfAddress(address);
    m_responseParser->setSlotUnit(unit);
    m_dailyLog->replyAwaited(unit);
}

void BusCore::recordLogCannotWrite(const QString& folder, const QString& reason)
{
    const QString text = QStringLiteral("The log cannot be written in %1: %2. The lines wait and "
                                        "are written as soon as the disk takes them.")
                             .arg(folder, reason);
    m_journal->record(text);
    emit operatorWarning(text);
}

void BusCore::recordLogWritingAgain(quint64 late, quint64 dropped)
{
    m_journal->record(
        QStringLiteral("Log written again: %1 lines written late, %2 dropped").arg(late).arg(dropped));
}

void BusCore::recordRescuedRestored(qsizetype lines, const QStringList& files)
{
    m_journal->record(QStringLiteral("%1 lines rescued at the last end appended to "
                                     "their files (from %2)")
                          .arg(lines)
                          .arg(QDir::toNativeSeparators(files.join(QStringLiteral(", ")))));
}

void BusCore::recordRescuing(qsizetype lines, const QString& reason)
{
    m_journal->record(QStringLiteral("%1 lines could not be written before the end (%2); "
                                     "they are kept and go to their files at the next start")
                          .arg(lines)
                          .arg(reason));
}

void BusCore::recordUnfinishedRestored(int takenUp, int ended)
{
    m_journal->record(QStringLiteral("Unfinished lines of the last run: %1 taken up again, %2 "
                                     "logged ended with %3")
                          .arg(takenUp)
                          .arg(ended)
                          .arg(QString::fromLatin1(DailyLog::gapMark)));
}

void BusCore::onClosedWithPortClosed()
{
    m_pollingStatus->pause(QStringLiteral("Settings window closed"));
    m_journal->record(QStringLiteral("Polling stopped: settings window closed"));
}

void BusCore::recordPortReopened()
{
    m_journal->record(QStringLiteral("Port reopened"));
}

void BusCore::recordReplyAbandoned(int unit, const char* why)
{
    const QString who = unit >= 0 ? QStringLiteral("unit ") + QString::fromLatin1(addressText(unit))
                                  : QStringLiteral("an unknown unit");
    // A unit that spoils every reply would fill the journal: repeats are summed up.
    m_journal->recordRepeatable(QStringLiteral("Reply of %1 dropped: %2").arg(who, QLatin1String(why)));
}

void BusCore::onPortLost(const QString& reason)
{
    // A frame cut by the loss is dropped; the units' text buffers stay.
    m_pump->dropFrames();
    m_responseParser->portLost();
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

void BusCore::mainLoad()
{
    TAVRIX_ON_OWN_THREAD(this);
    // The settings first, so a bad one is the journal's first word of the run.
    loadSettings();
    // The main window's creation, after the window's own steps (its position
    // and the port panel): the poll timer, the start values, the log folders,
    // the unit records, in that order; then the watchdog.
    m_scheduler->armPollTimer();
    applyMainLoadStateValues(m_state);
    m_dailyLog->createLogFolders();
    // What an earlier run could not write goes first, then its unfinished lines.
    m_dailyLog->restoreRescued();
    clearUnitRecords(m_units);
    m_dailyLog->restoreUnfinished();
    restoreAlarms();
    m_scheduler->startWatchdog();
    // Polling starts: the bus thread (with the port's thread that times each
    // frame's end) asks for real-time scheduling (the restoring above ran at
    // normal priority), unless [Bus] RealTime is false.
    if (!m_realTime) {
        m_realTime = std::make_unique<RealTimeRequest>(*m_journal);
        m_realTime->start(SettingsStore(), m_port.timingThreads());
    }
}

void BusCore::loadSettings()
{
    SettingsStore settings;
    QString badValue;
    m_health->setLostAfterMisses(UnitHealth::lostAfterMissesSetting(settings, &badValue));
    if (!badValue.isNull())
        m_journal->record(QStringLiteral("Setting [Monitor] LostAfterMisses \"%1\" is not 1 to 100, "
                                         "%2 used")
                              .arg(badValue.simplified())
                              .arg(m_health->lostAfterMisses()));
    // [Units]: the site's names and expected units; a line that cannot be
    // used is told once, the others are used.
    QStringList problems;
    const SiteUnits site = SiteUnits::fromSettings(
        settings, &problems,
        BusIdentity::group(settings, QStringLiteral("Units"), BusIdentity::current().port));
    problems << SettingsKeys::unknownIn(settings);
    for (const QString& problem : problems)
        m_journal->record(problem);
    m_alarmBook->setUnits(site);
    m_health->setSiteUnits(site);
}

void BusCore::restoreAlarms()
{
    // A restart during the day: the alarms of earlier today are history.
    QFile journal(m_journal->filePath());
    if (journal.open(QIODevice::ReadOnly))
        m_alarmBook->restoreFromJournal(journal.readAll());
}

void BusCore::startPublishing(const QString& busPort)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_publishing)
        m_publishing = std::make_unique<BusPublishing>(*this, busPort);
}

void BusCore::stopPublishing()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_publishing.reset();
}

void BusCore::endMaintenanceVisits()
{
    // The port closes (or the program ends) under the technician's visits:
    // they end here, and what comes for them later is void.
    if (m_maintenance->endAll())
        m_pollingStatus->maintenanceLeft();
}

void BusCore::beginReconfigure()
{
    TAVRIX_ON_OWN_THREAD(this);
    endMaintenanceVisits();
    m_pollingStatus->pause(QStringLiteral("Settings"));
    m_connection->beginReconfigure();
}

void BusCore::endReconfigure()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_connection->endReconfigure();
}

void BusCore::recordClosed()
{
    TAVRIX_ON_OWN_THREAD(this);
    endMaintenanceVisits();
    m_journal->summariseRepeats(true);
    m_journal->record(QStringLiteral("Console closed"));
}

void BusCore::wireAlarms()
{
    m_health->setAlarmBook(m_alarmBook.get());
    // The line a unit sends with its alarm report is the alarm's text.
    connect(this, &BusCore::lineLogged, m_alarmBook.get(),
            [book = m_alarmBook.get()](int unit, const QDateTime&, const QByteArray& line) {
                book->lineLogged(unit, line);
            });
    // Acknowledging silences the beep as leaving the clock set-up does; the
    // next alarm report of any unit sounds it again.
    connect(m_alarmBook.get(), &AlarmBook::beepSilenced, this, &BusCore::silenceBeep);
    // A shelf that ends over an unanswered alarm sounds it again.
    connect(m_alarmBook.get(), &AlarmBook::beepResumed, this, [this] {
        m_state.alarmSounding = true;
        m_state.beepCounter = 0;
    });
}

void BusCore::silenceBeep()
{
    m_state.alarmSounding = false;
    m_state.beepCounter = 0;
}

QString BusCore::finishLogging()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_journal->summariseRepeats(true);
    const DailyLog::Rescue rescue = m_dailyLog->finishWaiting();
    if (rescue.lines == 0)
        return QString();
    const QString why = QStringLiteral("%1 log lines could not be written in %2 (%3). ")
                            .arg(rescue.lines)
                            .arg(QDir::toNativeSeparators(DailyLog::logRoot()), rescue.reason);
    if (rescue.file.isEmpty())
        return why + QStringLiteral("No rescue file could be written either (%1): they are lost.")
                         .arg(rescue.error);
    return why + QStringLiteral("They are kept in %1 and go to their files at the next start.")
                     .arg(QDir::toNativeSeparators(rescue.file));
}
