#pragma once

#include "ReceivedFrame.h"

#include <QByteArray>
#include <QList>

// Cuts the master's byte stream into frames. Any SOH starts a new frame, so a
// damaged frame costs only itself; bytes that belong to no frame are junk.
class BusFrameReader {
public:
    QList<ReceivedFrame> feed(const QByteArray& bytes);
    QByteArray takeJunk();

private:
    enum class State { Idle, Address, Payload };

    void handleByte(char byte, QList<ReceivedFrame>& frames);
    void handleAddressByte(char byte);
    void handlePayloadByte(char byte, QList<ReceivedFrame>& frames);
    void startFrame();
    void dropFrame(char byte);

    // Nothing the master sends is longer; anything beyond is line noise.
    static constexpr int MaxPayload = 64;

    State m_state = State::Idle;
    QByteArray m_raw; // bytes of the frame in progress, for the junk report
    ReceivedFrame m_frame;
    QByteArray m_junk;
};
