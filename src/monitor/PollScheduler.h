#pragma once

#include "link/PollControl.h"

#include <QObject>
#include <QTimer>

#include <functional>

struct AppState;
class Beeper;
class TransmitPump;

// Drives normal operation: the poll timer sends one enquiry per tick, 45 ms
// after the previous one has gone out; the watchdog restarts a stalled cycle
// and sounds the alarm beep every third second while an alarm stands.
class PollScheduler : public QObject, public PollControl {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 45;
    static constexpr int watchdogIntervalMs = 1000;

    PollScheduler(AppState& state, TransmitPump& pump, Beeper& beeper, QObject* parent = nullptr);

    // Run as the last step of each poll tick that sends an enquiry.
    void setLogDateCheck(std::function<void()> logDateCheck);

    QTimer& pollTimer() { return m_pollTimer; }      // `Timer`
    QTimer& watchdogTimer() { return m_watchdogTimer; } // `Timer1`

    // Interval 45 ms, enabled: the next poll tick comes 45 ms from now.
    void armPollTimer() override;
    void stopPollTimer() override { m_pollTimer.stop(); }
    void startPollTimer() override { m_pollTimer.start(); }
    void startWatchdog();

    void onPollTick();
    void advancePollAddress();
    void onWatchdogTick();

signals:
    // The enquiry carrying `addressText` has been handed to the driver.
    void enquirySent(const QByteArray& addressText);

private:
    AppState& m_state;
    TransmitPump& m_pump;
    Beeper& m_beeper;
    std::function<void()> m_logDateCheck;
    QTimer m_pollTimer;
    QTimer m_watchdogTimer;
};
