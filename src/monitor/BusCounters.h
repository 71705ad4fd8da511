#pragma once

#include <QtGlobal>

// What the console has seen of the bus as a whole.
struct BusCounters {
    quint64 bytesReceived = 0;
    quint64 framesDropped = 0;          // the third byte after SOH was not STX
    quint64 repliesNamingNoUnit = 0;    // address not two digits, or above 63
    quint64 repliesNamingOtherUnit = 0; // not the unit that was polled
};
