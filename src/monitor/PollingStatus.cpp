#include "PollingStatus.h"

#include "link/StatusNotices.h"
#include "monitor/Journal.h"
#include "monitor/UnitHealth.h"

namespace {

QString portName(int portNumber, const QString& device)
{
    QString name = QStringLiteral("COM%1").arg(portNumber);
    if (!device.isEmpty())
        name += QLatin1Char(' ') + device;
    return name;
}

} // namespace

PollingStatus::PollingStatus(Journal& journal, StatusNotices& notices, UnitHealth& health,
                             QObject* parent)
    : QObject(parent), m_journal(journal), m_notices(notices), m_health(health)
{
}

void PollingStatus::enquirySent()
{
    if (m_polling)
        return;
    m_polling = true;
    m_notices.clearNotice(StatusNotices::Source::Polling);
    m_journal.record(QStringLiteral("Polling started"));
}

void PollingStatus::pause(const QString& reason)
{
    m_polling = false;
    // Nobody was asked to answer through the pause: the open slot counts for nothing.
    m_health.abandonSlot();
    m_notices.setNotice(StatusNotices::Source::Polling,
                        QStringLiteral("Polling paused: ") + reason);
}

void PollingStatus::maintenanceEntered(const QString& mode)
{
    if (m_maintenanceMode == mode)
        return;
    m_maintenanceMode = mode;
    m_journal.record(mode + QStringLiteral(" entered"));
    pause(mode);
}

void PollingStatus::maintenanceLeft()
{
    if (m_maintenanceMode.isEmpty())
        return;
    m_journal.record(m_maintenanceMode + QStringLiteral(" left"));
    m_maintenanceMode.clear();
}

void PollingStatus::portOpened(int portNumber, const QString& device)
{
    m_journal.record(QStringLiteral("Port ") + portName(portNumber, device) +
                     QStringLiteral(" opened"));
}

void PollingStatus::portFailed(int portNumber, const QString& device, const QString& error)
{
    m_journal.record(QStringLiteral("Port ") + portName(portNumber, device) +
                     QStringLiteral(" failed: ") + error.simplified()); // one event per line
}
