#include "BusPublishing.h"

#include "BusCore.h"
#include "link/Clock.h"
#include "link/SettingsStore.h"
#include "link/ThreadCheck.h"
#include "link/UnitTable.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/UnitHealth.h"
#include "publish/MqttPublisher.h"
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
    if (!error.isEmpty())
        m_core.journal().record(QStringLiteral("Publishing off: ") + error);
    if (!settings.enabled)
        return;

    m_publisher = std::make_unique<MqttPublisher>(settings);
    connect(&m_core.dailyLog(), &DailyLog::lineTaken, m_publisher.get(),
            [this](const QByteArray& address, const QByteArray& line) {
                m_publisher->publishLine(address.toInt(), QDateTime::currentDateTime(), line);
            });
    connect(&m_core.journal(), &Journal::recorded, m_publisher.get(),
            &MqttPublisher::publishJournal);
    connect(m_publisher.get(), &MqttPublisher::notice, this,
            [this](const QString& text) { m_core.journal().record(text); });
    connect(m_publisher.get(), &MqttPublisher::messagesDropped, this, [this](quint64 count) {
        m_core.journal().record(MqttPublisher::droppedText(count));
    });
    m_stateTimer = new QTimer(this);
    connect(m_stateTimer, &QTimer::timeout, this, &BusPublishing::publishChangedStates);
    m_stateTimer->start(250);
    m_since.start();
    m_publisher->start();
}

BusPublishing::~BusPublishing() = default;

void BusPublishing::publishChangedStates()
{
    TAVRIX_ON_OWN_THREAD(this);
    const int units = m_core.state().range64 ? UnitTable::Size : UnitTable::Size / 2;
    for (int unit = 0; unit < units; ++unit) {
        const UnitStateSnapshot state =
            UnitStateSnapshot::fromCounters(m_core.health().counters(unit));
        if (m_pacer.take(unit, state.toJson(unit), m_since.elapsed()))
            m_publisher->publishUnitState(unit, state);
    }
}
