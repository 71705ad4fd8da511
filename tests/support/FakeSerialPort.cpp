/*
 * Records what the console does to the port and lets the test drive its events. Each write appends
 * to `written` and `log` and adds to pendingSends, which completeSend turns into one Send event.
 * receive queues bytes in `inbox` and raises one Receive event per byte, and input() hands them
 * back one byte at a time. Closing or unplugging drops the pending sends.
 */
#include "FakeSerialPort.h"

bool FakeSerialPort::setPortOpen(bool wantOpen)
{
    log << (wantOpen ? "open" : "close");
    // A failed open leaves `open` unchanged and counts no opening.
    if (wantOpen && failOpen)
        return false;
    // Only a closed-to-open change counts, so opening an open port again counts nothing.
    if (wantOpen && !open)
        countOpening();
    open = wantOpen;
    if (!open)
        pendingSends = 0;
    return true;
}

void FakeSerialPort::setRTSEnable(bool enable)
{
    rts = enable;
    log << (enable ? "rts on" : "rts off");
}

bool FakeSerialPort::output(char byte)
{
    if (!open) {
        log << "write failed";
        return false;
    }
    written += byte;
    ++pendingSends;
    log << "write " + QString::fromLatin1(QByteArray(1, byte).toHex());
    return true;
}

bool FakeSerialPort::outputFrame(const QByteArray& bytes)
{
    if (!open) {
        log << "write failed";
        return false;
    }
    written += bytes;
    ++pendingSends;
    log << "write " + QString::fromLatin1(bytes.toHex());
    return true;
}

QByteArray FakeSerialPort::input()
{
    // On an empty inbox this returns an empty array.
    const QByteArray byte = inbox.left(1);
    inbox.remove(0, 1);
    return byte;
}

void FakeSerialPort::completeSend()
{
    // Like the real port: one event when the output has become empty, however
    // many bytes were waiting in it.
    if (pendingSends == 0)
        return;
    pendingSends = 0;
    raise(Send);
}

void FakeSerialPort::completeFrame()
{
    // completeSend zeroes pendingSends, so this loop runs at most once.
    while (pendingSends > 0)
        completeSend();
}

void FakeSerialPort::receive(const QByteArray& bytes)
{
    inbox += bytes;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        raise(Receive);
}

void FakeSerialPort::raise(int kind)
{
    event = kind;
    emit onComm();
}

void FakeSerialPort::unplug(const QString& reason)
{
    open = false;
    pendingSends = 0;
    log << "unplugged";
    emit portLost(reason);
}
