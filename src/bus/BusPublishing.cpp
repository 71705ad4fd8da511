/*
 * Feeds the bus core's output to the MQTT broker, and is set up entirely in the constructor. When
 * the [Mqtt] settings enable it, logged lines, journal entries and alarm-book changes are
 * connected to a new publisher. The board's commands can optionally go to a receiver whose answers
 * are published back. A 250 ms timer offers every unit's state to the pacer. The publish methods
 * use m_publisher unchecked; they only run once it exists.
 */
#include "BusPublishing.h"

#include "BoardCommandReceiver.h"
#include "BusCore.h"
#include "alarms/AlarmBook.h"
#include "link/BusIdentity.h"
#include "link/Clock.h"
#include "link/SettingsStore.h"
#include "link/ThreadCheck.h"
#include "link/UnitTable.h"
#include "monitor/Journal.h"
#include "monitor/UnitHealth.h"
#include "publish/MqttPublisher.h"
#include "publish/AlarmListMessage.h"
#include "publish/MqttSettings.h"
#include "publish/UnitStateSnapshot.h"

#include <QDateTime>
#include <QTimer>

BusPublishing::BusPublishing(BusCore& core, const QString& busPort, QObject* parent)
    : QObject(parent), m_core(core)
{
    SettingsStore store;
    QString error;
    const MqttSettings settings = MqttSettings::fromSettings(store, busPort, &error);
    // An error is journaled whatever the outcome; only settings.enabled decides whether publishing
    // goes on.
    if (!error.isEmpty())
        m_core.journal().record(QStringLiteral("Publishing off: ") + error);
    // Leaving here keeps m_publisher null, so enabled() is false and nothing below is connected.
    if (!settings.enabled)
        return;

    m_publisher = std::make_unique<MqttPublisher>(settings);
    connect(&m_core, &BusCore::lineLogged, this, &BusPublishing::publishLine);
    connect(&m_core.journal(), &Journal::recorded, m_publisher.get(),
            &MqttPublisher::publishJournal);
    connect(m_publisher.get(), &MqttPublisher::notice, this,
            [this](const QString& text) { m_core.journal().record(text); });
    connect(m_publisher.get(), &MqttPublisher::messagesDropped, this, [this](quint64 count) {
        m_core.journal().record(MqttPublisher::droppedText(count));
    });
    // The name the site board shows for the bus; none clears an earlier one.
    m_publisher->publishBusName(BusIdentity::current().name);
    connect(&m_core.alarmBook(), &AlarmBook::changed, this, &BusPublishing::publishAlarms);
    // Sends the list as it stands now, since changed() only reports later changes.
    publishAlarms();
    if (settings.acceptCommands) {
        m_commands = new BoardCommandReceiver(m_core.alarmBook(), m_core.journal(), m_core.clock(),
                                              settings.prefix.toUtf8(), this);
        m_commands->setCommandKey(settings.commandKey);
        connect(m_publisher.get(), &MqttPublisher::commandReceived, m_commands, &BoardCommandReceiver::take);
        connect(m_commands, &BoardCommandReceiver::answered, this, [this](const BoardCommandResult& result) {
            m_publisher->publishCommandResult(result.toPayload());
        });
        m_core.journal().record(QStringLiteral("Taking the site board's commands from %1%2")
                                    .arg(QString::fromUtf8(m_commands->filter()),
                                         settings.commandKey.isEmpty() ? QString()
                                                                       : QStringLiteral(", signed with the command key")));
    }
    m_stateTimer = new QTimer(this);
    connect(m_stateTimer, &QTimer::timeout, this, &BusPublishing::publishChangedStates);
    m_stateTimer->start(250);
    m_since.start();
    // Started only once all its signals are connected, so its first notices, drops and commands
    // reach a handler.
    m_publisher->start();
}

BusPublishing::~BusPublishing() = default;

void BusPublishing::publishLine(int unit, const QDateTime& time, const QByteArray& line)
{
    // Only lines with a valid unit are published; the core sends -1 for an address that is none.
    if (UnitTable::isUnit(unit))
        m_publisher->publishLine(unit, time, line);
}

void BusPublishing::publishChangedStates()
{
    TAVRIX_ON_OWN_THREAD(this);
    // Without range64 only the first half of the table is offered.
    const int units = m_core.state().range64 ? UnitTable::Size : UnitTable::Size / 2;
    const AlarmSnapshot alarms = m_core.alarmBook().snapshot();
    const UnitHealth& health = m_core.health();
    for (int unit = 0; unit < units; ++unit) {
        UnitStateSnapshot state = UnitStateSnapshot::fromCounters(health.counters(unit));
        state.name = health.siteUnits().name(unit);
        state.missing = health.state(unit) == UnitHealth::State::Missing;
        state.installed = !health.siteUnits().hasExpectedList() || health.siteUnits().isExpected(unit);
        // Starts from fromCounters' value and can only turn false here: an active, unacknowledged
        // alarm of this unit clears it, while other units' alarms leave it alone. A unit with two
        // active alarms, one unacknowledged, publishes false.
        for (const AlarmEntry& entry : alarms.active)
            state.acknowledged = state.acknowledged && (entry.unit != unit || entry.isAcknowledged());
        if (m_pacer.take(unit, state, m_since.elapsed()))
            m_publisher->publishUnitState(unit, state);
    }
}

void BusPublishing::publishAlarms()
{
    TAVRIX_ON_OWN_THREAD(this);
    const QByteArray json = AlarmListMessage::fromEntries(m_core.alarmBook().snapshot().active).toPayload();
    // A payload identical to the last one sent is not published again, whatever made changed()
    // fire.
    if (json == m_publishedAlarms)
        return;
    m_publishedAlarms = json;
    m_publisher->publishAlarms(json);
}
