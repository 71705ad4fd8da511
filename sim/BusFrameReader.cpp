/*
 * Splits incoming bytes into frames with a three-state machine. Idle collects junk, and any SOH
 * restarts in Address, which accepts up to two digits until STX. Payload then collects up to
 * MaxPayload bytes until ETX emits the frame. A rejected frame moves its raw bytes plus the
 * offending byte into junk, which takeJunk hands out and clears.
 */
#include "BusFrameReader.h"

#include "BusBytes.h"

QList<ReceivedFrame> BusFrameReader::feed(const QByteArray& bytes) {
    QList<ReceivedFrame> frames;
    for (char byte : bytes)
        handleByte(byte, frames);
    return frames;
}

QByteArray BusFrameReader::takeJunk() {
    QByteArray junk = m_junk;
    m_junk.clear();
    return junk;
}

void BusFrameReader::handleByte(char byte, QList<ReceivedFrame>& frames) {
    if (byte == BusBytes::SOH) {
        // An SOH in mid-frame abandons the partial frame, so its raw bytes become junk before the
        // restart.
        if (m_state != State::Idle)
            m_junk += m_raw;
        startFrame();
        return;
    }
    switch (m_state) {
    case State::Idle:
        m_junk += byte;
        break;
    case State::Address:
        handleAddressByte(byte);
        break;
    case State::Payload:
        handlePayloadByte(byte, frames);
        break;
    }
}

void BusFrameReader::startFrame() {
    m_state = State::Address;
    m_raw = QByteArray(1, BusBytes::SOH);
    m_frame = ReceivedFrame();
}

void BusFrameReader::handleAddressByte(char byte) {
    if (byte == BusBytes::STX) {
        m_raw += byte;
        m_state = State::Payload;
    } else if (byte >= '0' && byte <= '9' && m_frame.address.size() < 2) {
        m_raw += byte;
        m_frame.address += byte;
    } else {
        dropFrame(byte);
    }
}

void BusFrameReader::handlePayloadByte(char byte, QList<ReceivedFrame>& frames) {
    // On ETX, m_raw is left as is, because Idle never reads it and the next SOH replaces it.
    if (byte == BusBytes::ETX) {
        frames.append(m_frame);
        m_state = State::Idle;
    } else if (m_frame.payload.size() < MaxPayload) {
        m_raw += byte;
        m_frame.payload += byte;
    } else {
        dropFrame(byte);
    }
}

void BusFrameReader::dropFrame(char byte) {
    m_junk += m_raw;
    m_junk += byte;
    m_raw.clear();
    m_state = State::Idle;
}
