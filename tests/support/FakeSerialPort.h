#pragma once

#include "link/SerialPort.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A recording serial port: every operation lands in `log` in order, e.g.
// "rts off", "write 01020503", "rts on" (one entry per write). Send events
// come only when the test calls completeSend(); received bytes when it calls
// receive().
class FakeSerialPort : public SerialPort {
    Q_OBJECT
public:
    using SerialPort::SerialPort;

    void setCommPort(int port) override { commPort = port; log << QStringLiteral("port %1").arg(port); }
    void setSettings(const QByteArray& s) override { settings = s; log << "settings " + QString::fromLatin1(s); }
    void setSThreshold(int t) override { sThreshold = t; }
    void setRThreshold(int t) override { rThreshold = t; }
    void setInputLen(int l) override { inputLen = l; }
    bool portOpen() const override { return open; }
    bool setPortOpen(bool wantOpen) override;
    QString errorText() const override { return openError; }
    void setRTSEnable(bool enable) override;
    bool output(char byte) override;
    // One log entry for the whole frame: "write 0130350205 03" as hex.
    bool outputFrame(const QByteArray& bytes) override;
    QByteArray input() override;
    int commEvent() const override { return event; }
    QList<qint64> timingThreads() const override { return timingThreadIds; }

    // The output has become empty: one send event for all bytes written so far.
    void completeSend();
    // Raises send events until the current frame is out (stops when nothing more is written).
    void completeFrame();
    // Queues bytes and raises one receive event per byte.
    void receive(const QByteArray& bytes);
    // Raises one event of any kind.
    void raise(int kind);
    // The device goes away under the open port, as a pulled adapter does.
    void unplug(const QString& reason);
    void drainInput() override { ++drains; }

    // All bytes written, in order.
    QByteArray written;
    QStringList log;
    bool open = false;
    bool rts = true;
    bool failOpen = false;
    QString openError = QStringLiteral("No such file or directory");
    int commPort = 1;
    QByteArray settings;
    int sThreshold = 0, rThreshold = 0, inputLen = 0;
    int pendingSends = 0;
    QByteArray inbox;
    int event = 0;
    QList<qint64> timingThreadIds; // what timingThreads() names
    int drains = 0;
};
