#include "PortCatalog.h"

#include "link/PortMap.h"

#include <QSerialPortInfo>

PortInfoList PortCatalog::availablePorts()
{
    PortInfoList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append(PortInfo{info.systemLocation(), QString(), info.description(),
                              info.manufacturer(), info.serialNumber()});
    return PortMap::withByIdNames(ports, QStringLiteral("/dev/serial/by-id"));
}
