#pragma once

#include "PortInfo.h"

#include <QObject>
#include <QString>

// Which device each of the ports COM1..COM4 opens: section "Ports", keys
// "COM1".."COM4" of the settings store. A port with no entry opens the
// machine's n-th standard serial device.
class PortMap : public QObject {
    Q_OBJECT
public:
    static constexpr int firstPort = 1;
    static constexpr int lastPort = 4;

    using QObject::QObject;

    // The device port `com` opens: the stored one, else the default.
    static QString device(int com);
    static QString defaultDevice(int com);
    // The name to store for a listed port: its by-id name, which survives
    // re-plugging and a changed plug order, else the device itself.
    static QString stableName(const PortInfo& port);
    // Fills in the by-id names: each link in `byIdFolder` names the device it points to.
    static PortInfoList withByIdNames(PortInfoList ports, const QString& byIdFolder);

    // Why `path` cannot be stored for a port, empty when it can.
    static QString rejectReason(const QString& path);
    // Stores `path` for port `com` (1..4); false (and nothing stored) when
    // the port number or the path is not acceptable.
    bool assign(int com, const QString& path);
    bool assignPort(int com, const PortInfo& port);

signals:
    void changed(int com);
};
