#pragma once

#include "link/SerialPort.h"

#include <QSerialPort>

#include <memory>

class LineDrainWaiter;

// The console's serial port over QSerialPort. Port n (1..4) opens the device
// path stored under Ports/COM<n> in the settings store, by default /dev/ttyS<n-1>.
// A send event is raised only once the byte has left the port; received bytes
// raise one receive event each.
class QtSerialPortAdapter : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPortAdapter(QObject* parent = nullptr);
    ~QtSerialPortAdapter() override;

    // The device that port n opens.
    static QString devicePath(int port);

    void setCommPort(int port) override;
    void setSettings(const QByteArray& settings) override;
    void setSThreshold(int threshold) override;
    void setRThreshold(int threshold) override;
    void setInputLen(int length) override;
    bool portOpen() const override;
    bool setPortOpen(bool open) override;
    QString errorText() const override;
    QList<qint64> timingThreads() const override;
    QString deviceName() const override
    {
        return m_fixedDevice.isEmpty() ? devicePath(m_commPort) : m_fixedDevice;
    }
    // Opens `path` whatever port is chosen (the logger's --device); empty: the port map.
    void setFixedDevice(const QString& path) { m_fixedDevice = path; }
    void setRTSEnable(bool enable) override;
    bool output(char byte) override;
    bool outputFrame(const QByteArray& bytes) override;
    QByteArray input() override;
    int commEvent() const override;
    void drainInput() override;

    // "COM<n> = <device>": how a message names the setting and its device.
    static QString settingAndDevice(int port);
    // A settings file that exists but cannot be read: its path, else empty.
    static QString unreadableSettingsFile();

private:
    void applySettings();
    void closePort();
    // "in use by <holder>" when another program holds the device, else empty.
    QString inUseReason(const QString& device) const;
    void deliverReceivedBytes();
    void onError(QSerialPort::SerialPortError error);
    void loseDevice(const QString& reason);
    void onByteGone(quint64 generation);
    void raise(CommEventKind kind);

    QSerialPort m_serial;
    std::unique_ptr<LineDrainWaiter> m_drainWaiter;
    int m_commPort = 1;
    QByteArray m_settings = "9600,n,8,1";
    QByteArray m_inbox;
    QString m_errorText;
    int m_commEvent = 0;
    int m_byteTimeUs = 0;
    int m_bytesOnTheWay = 0;
    // Bumped on every close, so that a send event of a closed port is dropped.
    quint64 m_generation = 0;
    QString m_fixedDevice;
};
