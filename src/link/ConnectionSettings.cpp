#include "ConnectionSettings.h"

#include "AppState.h"
#include "EditionProfile.h"
#include "Prompter.h"
#include "SerialPort.h"
#include "monitor/PollScheduler.h"

ConnectionSettings::ConnectionSettings(AppState& state, SerialPort& port, PollScheduler& scheduler,
                                       Prompter& prompter, QObject* parent)
    : QObject(parent), m_state(state), m_port(port), m_scheduler(scheduler), m_prompter(prompter)
{
}

void ConnectionSettings::onLoad()
{
    m_state.settingsDone = false;
}

void ConnectionSettings::onPortChosen(int position)
{
    m_scheduler.pollTimer().stop();
    m_port.setPortOpen(false);
    m_state.baudText = "19200";
    m_state.portNumber = static_cast<quint8>(position);
}

void ConnectionSettings::onOsChosen(bool windows98)
{
    m_state.turnaroundDelay = !windows98;
}

bool ConnectionSettings::accept(bool option64)
{
    openPort(m_state.portNumber, m_state.baudText);
    if (m_state.openFailed)
        return false;
    m_state.range64 = option64;
    m_state.settingsDone = true;
    return true;
}

void ConnectionSettings::beginReconfigure()
{
    m_scheduler.pollTimer().stop();
    m_port.setPortOpen(false);
}

void ConnectionSettings::endReconfigure()
{
    // Polling goes on at once; its writes fail quietly until OK opens the port again.
    m_scheduler.pollTimer().start();
}

void ConnectionSettings::openPort(int portNumber, const QByteArray& baudText)
{
    m_state.openFailed = false;
    // Only the first four entries select a port; the others keep the previous one.
    if (portNumber >= 1 && portNumber <= 4) {
        m_port.setCommPort(portNumber);
        m_commPort = portNumber;
        m_state.portLabel = "Com " + QByteArray::number(portNumber) + " : ";
    }
    m_state.portSettingsText = baudText + ",n,8,1";
    m_port.setSettings(m_state.portSettingsText);
    m_port.setSThreshold(1);
    m_port.setRThreshold(1);
    m_port.setInputLen(1);
    if (!m_port.portOpen() && !m_port.setPortOpen(true)) {
        emit portOpenFailed(m_commPort, m_port.errorText());
        m_prompter.showMessage(applicationTitle(), m_port.errorText());
        m_state.openFailed = true;
        return;
    }
    if (m_port.portOpen()) {
        emit portOpened(m_commPort);
        emit portTextChanged(QString::fromLatin1(m_state.portLabel + m_state.portSettingsText + " "));
        m_scheduler.armPollTimer();
    }
}

bool ConnectionSettings::settingsDone() const
{
    return m_state.settingsDone;
}
