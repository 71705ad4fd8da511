#pragma once

#include <QByteArray>

// One frame from the bus master: SOH, address digits, STX, payload, ETX.
struct ReceivedFrame {
    QByteArray address; // zero to two digits; empty for the unaddressed enquiry
    QByteArray payload;
};
