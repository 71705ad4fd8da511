#include "TransmitPump.h"

#include "link/ThreadCheck.h"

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
    TAVRIX_ON_OWN_THREAD(this);
    // A frame still going out keeps the line; the next one waits its turn.
    if (frameInProgress())
        return;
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
    TAVRIX_ON_OWN_THREAD(this);
    const QByteArray frame = m_state.txQueue;
    if (frame.isEmpty())
        return;
    if (frameInProgress()) {
        // Cutting the frame on the wire would leave a broken one: this one follows it.
        m_state.txQueue.clear();
        m_waiting.append({frame, m_sendingFor.value_or(ownerOfNewFrame())});
        return;
    }
    if (m_awaitingSendEvent) {
        // The send event never came: that frame is given up, and the frames
        // that waited behind it go with it.
        m_awaitingSendEvent = false;
        m_waiting.clear();
    }
    if (m_perByte) {
        m_state.txChar = frame.left(1);
        m_state.txQueue.remove(0, 1);
        if (m_port.output(frame.at(0))) {
            m_awaitingSendEvent = true;
            if (m_frameOnWire.isEmpty())
                m_frameOwner = m_sendingFor.value_or(ownerOfNewFrame());
            m_lastWrite.start();
            m_frameOnWire += m_state.txChar;
        }
        return;
    }
    m_state.txChar = frame.right(1);
    // A failed write stops the frame: no send event follows, and what was not
    // sent stays in txQueue until the next frame replaces it.
    if (!m_port.outputFrame(frame))
        return;
    m_state.txQueue.clear();
    m_awaitingSendEvent = true;
    m_frameOwner = m_sendingFor.value_or(ownerOfNewFrame());
    m_lastWrite.start();
    // Shown as it is written: a unit may answer before the send event comes
    // (a pseudo-terminal takes the frame at once), and the answer must not
    // be shown ahead of the enquiry.
    if (m_observer)
        m_observer->frameSent(frame);
}

int TransmitPump::ownerOfNewFrame() const
{
    return m_state.maintenanceMode ? anyVisit : pollCycle;
}

bool TransmitPump::frameInProgress() const
{
    return m_awaitingSendEvent && !m_lastWrite.hasExpired(sendEventPatienceMs);
}

void TransmitPump::send(const QByteArray& frame, int visit)
{
    TAVRIX_ON_OWN_THREAD(this);
    sendAs(frame, visit != noVisit ? visit : ownerOfNewFrame());
}

void TransmitPump::sendAs(const QByteArray& frame, int owner)
{
    if (frameInProgress()) {
        m_waiting.append({frame, owner});
        return;
    }
    m_state.txQueue = frame;
    m_sendingFor = owner;
    turnLineForSending();
    sendNextChar();
    m_sendingFor.reset();
}

void TransmitPump::dropFrames()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_awaitingSendEvent = false;
    m_waiting.clear();
    m_frameOnWire.clear();
    m_state.txQueue.clear();
}

void TransmitPump::onSendComplete()
{
    TAVRIX_ON_OWN_THREAD(this);
    // Only a frame on its way can be finished; an event with nothing out is stale.
    if (!m_awaitingSendEvent)
        return;
    m_awaitingSendEvent = false;
    if (m_perByte && !m_state.txQueue.isEmpty()) {
        sendNextChar();
        return;
    }
    if (m_observer && m_perByte)
        m_observer->frameSent(m_frameOnWire);
    m_frameOnWire.clear();
    if (m_state.turnaroundDelay)
        m_pause(pauseAfterLastByteUs);
    m_port.setRTSEnable(true);
    // A poll frame whose end comes in a maintenance mode re-arms nothing.
    if (m_frameOwner == pollCycle && !m_state.maintenanceMode)
        emit pollFrameSent();
    else if (m_frameOwner != pollCycle)
        emit maintenanceFrameSent(m_frameOwner);

    if (!m_waiting.isEmpty() && !m_awaitingSendEvent) {
        // A waiting frame keeps the owner it was asked for by, whatever the
        // mode is now.
        const WaitingFrame next = m_waiting.takeFirst();
        sendAs(next.bytes, next.owner);
    }
}

void TransmitPump::onCommEvent()
{
    TAVRIX_ON_OWN_THREAD(this);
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
