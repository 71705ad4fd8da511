#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

struct AppState;
class BusObserver;
class SerialPort;

// Puts a frame on the bus in one write, with RTS off around it and one send
// event when its last byte has left the port; a frame asked for while another
// is going out waits for it. Also routes the port's events: send events to the pump, received bytes to
// the reply parser in normal operation or to the terminal parser in a
// maintenance mode.
class TransmitPump : public QObject {
    Q_OBJECT
public:
    // Turnaround pauses, in microseconds. They give the line drivers time to
    // switch direction: one character time (10 bits at 19200 baud) before the
    // first byte and after the last. They block the bus thread on purpose, so
    // nothing can slip between the pause and the RTS switch.
    static constexpr int pauseBeforeFirstByteUs = 521;
    static constexpr int pauseAfterLastByteUs = 521;

    TransmitPump(AppState& state, SerialPort& port, QObject* parent = nullptr);

    // Each parser reads its byte from the port itself.
    void setReplyReceiver(std::function<void()> receiveCharacter);
    void setTerminalReceiver(std::function<void()> receiveTerminalChar);
    // Run before every frame, while the line still listens: what has arrived
    // is read first, then a reply still incomplete is given up.
    void setBeforeFrame(std::function<void()> beforeFrame);
    // In a maintenance mode: true while the reply that the mode cut into is
    // still finishing, so its bytes still go to the reply parser.
    void setReplyFinishing(std::function<bool()> replyFinishing);
    // Replaces the blocking pause (tests record it instead).
    void setPause(std::function<void(int microseconds)> pause);
    // One byte per send event, the former way, for the wire benchmark's
    // side-by-side figures; off in the console.
    void setPerByte(bool perByte) { m_perByte = perByte; }
    // Shown every frame sent and every byte received; none by default.
    void setObserver(BusObserver* observer);

    void turnLineForSending();
    void sendNextChar();
    // A frame of maintenance visit `visit` (see MaintenanceSession); without
    // one, a frame asked for in a maintenance mode belongs to no visit and
    // any other to the poll cycle.
    void send(const QByteArray& frame, int visit = noVisit);
    static constexpr int noVisit = 0;

    // The port closed under the pump: the frame on the wire and every frame
    // waiting behind it are dropped; their send events will never come.
    void dropFrames();

    void onSendComplete();
    void onCommEvent();

    static void blockFor(int microseconds);

    // A written frame whose send event has not come yet: it is still going
    // out, so the poll cycle is not stalled. A send event that never comes
    // (the port was closed under the frame) stops counting after
    // `sendEventPatienceMs`.
    bool frameInProgress() const;
    // A frame of 14 bytes is on the wire for 7.3 ms, so 100 ms is ample, and a
    // stall is still restarted on the next watchdog tick.
    static constexpr int sendEventPatienceMs = 100;

signals:
    // The last byte of a poll cycle's frame is out and RTS is on again, in
    // normal operation.
    void pollFrameSent();
    // The last byte of a maintenance frame is out and RTS is on again; what
    // follows is the visit's business (Reset's frame ends the remote keyboard).
    void maintenanceFrameSent(int visit);

private:
    AppState& m_state;
    SerialPort& m_port;
    std::function<void()> m_replyReceiver;
    std::function<void()> m_terminalReceiver;
    std::function<void()> m_beforeFrame;
    std::function<bool()> m_replyFinishing;
    std::function<void(int)> m_pause;
    bool m_awaitingSendEvent = false;
    QElapsedTimer m_lastWrite;
    // Whose a frame is: the poll cycle's, or a maintenance visit's (its id,
    // or `anyVisit` when none was named). A maintenance frame's end is never a
    // poll's, even when the mode has ended before the driver reports it.
    static constexpr int pollCycle = noVisit;
    static constexpr int anyVisit = -1;
    int ownerOfNewFrame() const;
    void sendAs(const QByteArray& frame, int owner);

    BusObserver* m_observer = nullptr;
    QByteArray m_frameOnWire;
    int m_frameOwner = pollCycle;
    // Frames asked for while one was going out, each with its owner.
    struct WaitingFrame {
        QByteArray bytes;
        int owner;
    };
    QList<WaitingFrame> m_waiting;
    // While send() writes: the owner it was given.
    std::optional<int> m_sendingFor;
    bool m_perByte = false;
};
