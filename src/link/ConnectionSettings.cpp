#include "ConnectionSettings.h"

#include "AppState.h"
#include "EditionProfile.h"
#include "Questions.h"
#include "ThreadCheck.h"
#include "SerialPort.h"
#include "StatusNotices.h"
#include "PollControl.h"

ConnectionSettings::ConnectionSettings(AppState& state, SerialPort& port, PollControl& polling,
                                       Questions& questions, QObject* parent)
    : QObject(parent), m_state(state), m_port(port), m_polling(polling), m_questions(questions)
{
    m_reopenTimer.setInterval(reopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &ConnectionSettings::onReopenTick);
    connect(&m_port, &SerialPort::portLost, this, &ConnectionSettings::onPortLost);
}

void ConnectionSettings::setNotices(StatusNotices* notices)
{
    m_notices = notices;
}

void ConnectionSettings::onLoad()
{
    m_state.settingsDone = false;
    onPortChosen(defaultPortPosition);
    onOsChosen(defaultOs);
}

void ConnectionSettings::onPortChosen(int position)
{
    m_polling.stopPollTimer();
    closeOnPurpose();
    m_state.baudText = "19200";
    m_state.portNumber = static_cast<quint8>(position);
}

void ConnectionSettings::onOsChosen(int option)
{
    m_state.turnaroundDelay = option != Windows98Me;
}

void ConnectionSettings::accept(bool option64)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (m_accepting)
        return;
    m_accepting = true;
    openPort(m_state.portNumber, m_state.baudText, [this, option64] {
        m_accepting = false;
        if (m_state.openFailed) {
            emit acceptRefused(); // nothing more: the window stays with its choices
            return;
        }
        m_state.range64 = option64;
        m_state.settingsDone = true;
        emit settingsAccepted(option64);
    });
}

void ConnectionSettings::onUnload()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_state.settingsDone) {
        emit closedBeforeOk();
        return;
    }
    // "&Setting Baudrate" closed the port; without OK it stays closed.
    if (!m_port.portOpen() && !m_keepOpen)
        emit closedWithPortClosed();
}

void ConnectionSettings::beginReconfigure()
{
    m_polling.stopPollTimer();
    closeOnPurpose();
}

void ConnectionSettings::closeOnPurpose()
{
    // Closed by the operator: not lost, so not reopened.
    const bool wasOpen = m_port.portOpen() || m_keepOpen;
    m_keepOpen = false;
    m_reopenTimer.stop();
    m_port.setPortOpen(false);
    if (m_notices)
        m_notices->clearNotice(StatusNotices::Source::Port);
    // The port panel tells the truth: no port is open now.
    if (wasOpen) {
        emit portTextChanged(notConnectedText());
        emit portClosed();
    }
}

QString ConnectionSettings::portText() const
{
    return QString::fromLatin1(m_state.portLabel + m_state.portSettingsText + " ");
}

void ConnectionSettings::onPortLost(const QString& reason)
{
    if (!m_keepOpen)
        return;
    emit portTextChanged(notConnectedText());
    if (m_notices)
        m_notices->setNotice(StatusNotices::Source::Port,
                             QStringLiteral("Port lost: %1 \u2014 reopening").arg(reason));
    m_reopenTimer.start();
    emit portLost(reason);
}

void ConnectionSettings::onReopenTick()
{
    if (!m_keepOpen) {
        m_reopenTimer.stop();
        return;
    }
    // A USB adapter comes back under the same name (a /dev/serial/by-id link).
    if (!m_port.portOpen() && !m_port.setPortOpen(true))
        return;
    m_reopenTimer.stop();
    if (m_notices)
        m_notices->clearNotice(StatusNotices::Source::Port);
    emit portTextChanged(portText());
    emit portReopened();
    m_polling.armPollTimer();
}

void ConnectionSettings::endReconfigure()
{
    // Polling goes on at once; its writes fail quietly until OK opens the port again.
    m_polling.startPollTimer();
}

void ConnectionSettings::openPort(int portNumber, const QByteArray& baudText,
                                  std::function<void()> done)
{
    const auto finish = [done = std::move(done)] {
        if (done)
            done();
    };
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
        m_keepOpen = false;
        m_reopenTimer.stop();
        emit portTextChanged(notConnectedText());
        // The bus goes on while the operator reads why; the routine ends after it.
        m_questions.tell(
            applicationTitle(), m_port.errorText(),
            [this, finish](bool choosePort) {
                m_state.openFailed = true;
                finish();
                // A way out of a first run on a machine whose device is elsewhere.
                if (choosePort)
                    emit portChoiceAsked();
            },
            choosePortText());
        return;
    }
    if (m_port.portOpen()) {
        emit portOpened(m_commPort);
        m_keepOpen = true;
        m_reopenTimer.stop();
        if (m_notices)
            m_notices->clearNotice(StatusNotices::Source::Port);
        emit portTextChanged(portText());
        m_polling.armPollTimer();
    }
    finish();
}

bool ConnectionSettings::settingsDone() const
{
    return m_state.settingsDone;
}
