#include "TransmitPump.h"

#include "AppState.h"
#include "BusObserver.h"
#include "SerialPort.h"

#include <chrono>

TransmitPump::TransmitPump(AppState& state, SerialPort& port, QObject* parent)
    : QObject(parent), m_state(state), m_port(port), m_pause(&TransmitPump::blockFor)
{
    connect(&m_port, &SerialPort::onComm, this, &TransmitPump::onCommEvent);
}

void TransmitPump::setReplyReceiver(std::function<void()> receiveCharacter)
{
    m_replyReceiver = std::move(receiveCharacter);
}

void TransmitPump::setTerminalReceiver(std::function<void()> receiveTerminalChar)
{
    m_terminalReceiver = std::move(receiveTerminalChar);
}

void TransmitPump::setBeforeFrame(std::function<void()> beforeFrame)
{
    m_beforeFrame = std::move(beforeFrame);
}

void TransmitPump::setReplyFinishing(std::function<bool()> replyFinishing)
{
    m_replyFinishing = std::move(replyFinishing);
}

void TransmitPump::setPause(std::function<void(int)> pause)
{
    m_pause = std::move(pause);
}

void TransmitPump::setObserver(BusObserver* observer)
{
    m_observer = observer;
}

void TransmitPump::turnLineForSending()
{
    // A poll tick in a maintenance mode sends nothing: no frame, no new slot.
    const bool frameFollows = !m_state.maintenanceMode || !m_state.txQueue.isEmpty();
    if (m_beforeFrame && frameFollows)
        m_beforeFrame();
    m_port.setRTSEnable(false);
    if (m_state.turnaroundDelay)
        m_pause(pauseBeforeFirstByteUs);
}

void TransmitPump::sendNextChar()
{
    m_state.txChar = m_state.txQueue.left(1);
    m_state.txQueue.remove(0, 1);
    // A failed write simply stops the frame: no send event will follow it.
    if (!m_state.txChar.isEmpty() && m_port.output(m_state.txChar.at(0))) {
        m_awaitingSendEvent = true;
        m_lastWrite.start();
        if (m_observer)
            m_writtenBytes += m_state.txChar;
    }
}

bool TransmitPump::frameInProgress() const
{
    return m_awaitingSendEvent && !m_lastWrite.hasExpired(sendEventPatienceMs);
}

void TransmitPump::send(const QByteArray& frame)
{
    m_state.txQueue = frame;
    turnLineForSending();
    sendNextChar();
}

void TransmitPump::onSendComplete()
{
    m_awaitingSendEvent = false;
    if (!m_state.txQueue.isEmpty()) {
        sendNextChar();
        return;
    }
    if (m_observer) {
        m_observer->frameSent(m_writtenBytes);
        m_writtenBytes.clear();
    }
    if (m_state.turnaroundDelay)
        m_pause(pauseAfterLastByteUs);
    m_port.setRTSEnable(true);
    if (!m_state.maintenanceMode)
        emit pollFrameSent();
    else if (m_state.exitAfterSend)
        emit exitAfterSendReached();
    // Otherwise a maintenance frame is out and the unit's answer goes to the terminal parser.
}

void TransmitPump::onCommEvent()
{
    switch (m_port.commEvent()) {
    case SerialPort::Send:
        onSendComplete();
        break;
    case SerialPort::Receive: {
        const bool toTerminal =
            m_state.maintenanceMode && !(m_replyFinishing && m_replyFinishing());
        if (toTerminal) {
            if (m_terminalReceiver)
                m_terminalReceiver();
        } else if (m_replyReceiver) {
            m_replyReceiver();
        }
        // The parser has read the byte into rxChar (empty when the read gave nothing).
        if (m_observer && !m_state.rxChar.isEmpty())
            m_observer->byteReceived(m_state.rxChar.at(0), toTerminal);
        break;
    }
    default:
        break;
    }
}

void TransmitPump::blockFor(int microseconds)
{
    // A busy wait: sleeping would let the scheduler hand the thread back late.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < until) {
    }
}
