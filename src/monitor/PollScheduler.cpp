#include "PollScheduler.h"

#include "link/ThreadCheck.h"

#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/TransmitPump.h"
#include "monitor/Beeper.h"

PollScheduler::PollScheduler(AppState& state, TransmitPump& pump, Beeper& beeper, QObject* parent)
    : QObject(parent), m_state(state), m_pump(pump), m_beeper(beeper)
{
    // A coarse timer may fire 5% late or early; the poll rhythm is part of the wire timing.
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setInterval(pollIntervalMs);
    m_watchdogTimer.setInterval(watchdogIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &PollScheduler::onPollTick);
    connect(&m_watchdogTimer, &QTimer::timeout, this, &PollScheduler::onWatchdogTick);
    connect(&m_pump, &TransmitPump::pollFrameSent, this, &PollScheduler::advancePollAddress);
}

void PollScheduler::setLogDateCheck(std::function<void()> logDateCheck)
{
    m_logDateCheck = std::move(logDateCheck);
}

void PollScheduler::armPollTimer()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_pollTimer.start(pollIntervalMs);
}

void PollScheduler::startWatchdog()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_watchdogTimer.start(watchdogIntervalMs);
}

void PollScheduler::onPollTick()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_state.pollTickBusy = true;
    m_pollTimer.stop();
    m_pump.turnLineForSending();
    if (m_state.maintenanceMode)
        return; // the maintenance window owns the bus; RTS stays off
    if (m_pump.frameInProgress()) {
        // A frame still on the wire keeps the line: this poll follows it. An
        // enquiry is never parked behind it, so one counts as sent only when
        // it went to an open port.
        m_state.pollTickBusy = false;
        armPollTimer();
        return;
    }
    m_state.txQueue = BusFrame::build(m_state.pollAddressText, BusFrame::pollEnquiry);
    m_pump.sendNextChar();
    // The unit's slot opens as the enquiry goes to the driver: a unit may answer
    // before the send event of its enquiry is handled, and that answer is its own.
    // A write that failed opens none.
    if (m_pump.frameInProgress())
        emit enquirySent(m_state.pollAddressText);
    m_state.pollTickBusy = false;
    if (m_logDateCheck)
        m_logDateCheck();
}

void PollScheduler::advancePollAddress()
{
    const qint16 lastAddress = m_state.range64 ? 63 : 31;
    if (m_state.pollCounter >= lastAddress)
        m_state.pollCounter = 0;
    else
        ++m_state.pollCounter;
    m_state.pollAddressText = addressText(m_state.pollCounter);
    armPollTimer();
}

void PollScheduler::onWatchdogTick()
{
    TAVRIX_ON_OWN_THREAD(this);
    m_watchdogTimer.stop();
    if (m_state.maintenanceMode) {
        m_watchdogTimer.start();
        return;
    }
    // A write that failed leaves no send event behind it: re-arm the stalled cycle.
    // A poll timer that is already running keeps its wait (restarting it would
    // stretch that poll gap towards 90 ms), and an enquiry still going out is
    // no stall: a tick now would cut it short and poll the same unit again.
    if (!m_state.pollTickBusy && !m_pollTimer.isActive() && !m_pump.frameInProgress())
        armPollTimer();
    if (m_state.alarmSounding) {
        if (m_state.beepCounter == 2) {
            m_beeper.beep();
            m_state.beepCounter = 0;
        } else {
            ++m_state.beepCounter;
        }
    }
    m_watchdogTimer.start();
}
