#pragma once

#include <QByteArray>

// Sees the bus as the pump does: each frame as it goes to the port, and each
// byte read from it. Called on the thread that runs the pump,
// so an observer must be quick and must not call back into the pump.
class BusObserver {
public:
    virtual ~BusObserver() = default;

    // One frame, as it is handed to the port in one write.
    virtual void frameSent(const QByteArray& bytes) = 0;
    // toTerminal: read in a maintenance mode, where the bytes are screen output.
    virtual void byteReceived(char byte, bool toTerminal) = 0;
};
