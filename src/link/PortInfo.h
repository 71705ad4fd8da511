#pragma once

#include <QList>
#include <QString>

// One serial port of the machine as the port picker lists it.
struct PortInfo {
    QString systemLocation; // the device, e.g. /dev/ttyUSB0
    QString byIdPath;       // its stable /dev/serial/by-id/... name, empty when it has none
    QString description;
    QString manufacturer;
    QString serialNumber;

    bool operator==(const PortInfo& other) const
    {
        return systemLocation == other.systemLocation && byIdPath == other.byIdPath &&
               description == other.description && manufacturer == other.manufacturer &&
               serialNumber == other.serialNumber;
    }
    bool operator!=(const PortInfo& other) const { return !(*this == other); }
};

using PortInfoList = QList<PortInfo>;
