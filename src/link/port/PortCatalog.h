#pragma once

#include "link/PortInfo.h"

#include <QStringList>

// The machine's serial ports as QSerialPortInfo reports them, with their
// stable /dev/serial/by-id names, and the unit simulator's link when a
// simulator runs: QSerialPortInfo lists no pseudo-terminal.
class PortCatalog {
public:
    static PortInfoList availablePorts();

    // The places where tavrix-unitsim puts its link unless told otherwise:
    // $XDG_RUNTIME_DIR/tavrix-unitsim/ttyBUS (the console and the simulator
    // may have been started with different environments, so the user's
    // /run/user/<uid> too), else /tmp/tavrix-unitsim-<uid>/ttyBUS.
    static QStringList simulatorLinkCandidates();
    // The candidates that lead to a terminal now, as ports of the list.
    static PortInfoList simulatorLinks(const QStringList& candidates);
};
