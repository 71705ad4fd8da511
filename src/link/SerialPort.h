#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The serial port as the console uses it: the operations of a classic comm
// control. Every event comes on the thread the port lives on (the bus
// thread) through onComm(), one at a time; commEvent() tells why.
class SerialPort : public QObject {
    Q_OBJECT
public:
    enum CommEventKind { Send = 1, Receive = 2 };

    using QObject::QObject;

    // Selects port 1..4; set only while the port is closed.
    virtual void setCommPort(int port) = 0;
    // "19200,n,8,1": baud, parity, data bits, stop bits.
    virtual void setSettings(const QByteArray& settings) = 0;
    // One send event each time the output has gone; one receive event per
    // waiting byte; each input() returns at most one byte. The console always
    // sets all three to 1.
    virtual void setSThreshold(int threshold) = 0;
    virtual void setRThreshold(int threshold) = 0;
    virtual void setInputLen(int length) = 0;

    virtual bool portOpen() const = 0;
    // Opening may fail: then false is returned and errorText() says why.
    // Closing a closed port is harmless.
    virtual bool setPortOpen(bool open) = 0;
    virtual QString errorText() const = 0;
    // The device behind the chosen port, for the journal; empty when unknown.
    virtual QString deviceName() const { return QString(); }

    // A line the device does not have (a pseudo-terminal has no RTS) is skipped.
    virtual void setRTSEnable(bool enable) = 0;
    // Queues one byte; false while the port is closed or when the write failed,
    // and then no send event follows.
    virtual bool output(char byte) = 0;
    // Queues a whole frame in one write; one send event follows once its last
    // byte has left the port, never sooner than the frame's wire time. False,
    // and no event, while the port is closed or when the write failed.
    virtual bool outputFrame(const QByteArray& bytes)
    {
        for (char byte : bytes)
            if (!output(byte))
                return false;
        return !bytes.isEmpty();
    }
    // Removes and returns the next waiting byte, empty when none waits.
    virtual QByteArray input() = 0;

    virtual int commEvent() const = 0;

    // Delivers the bytes that have reached the port but were not handed out
    // yet, before the console puts its next frame on the wire.
    virtual void drainInput() {}

    // How many times the port has been opened: bytes read after a reopen
    // belong to another opening than those read before it, whatever order
    // the loss and the new bytes are told in.
    quint64 openings() const { return m_openings; }

    // The kernel ids of the port's own threads that time the wire (the wait
    // for the last byte to leave): they run at the bus thread's priority.
    virtual QList<qint64> timingThreads() const { return {}; }

signals:
    void onComm();
    // The device went away under an open port (unplugged, hung up, read or
    // write error); the port is closed now.
    void portLost(const QString& reason);

protected:
    // An implementation calls this each time it has opened the device.
    void countOpening() { ++m_openings; }

private:
    quint64 m_openings = 0;
};
