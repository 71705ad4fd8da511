#pragma once

#include "link/PortInfo.h"

// The machine's serial ports as QSerialPortInfo reports them, with their
// stable /dev/serial/by-id names. Pseudo-terminals are not among them.
class PortCatalog {
public:
    static PortInfoList availablePorts();
};
