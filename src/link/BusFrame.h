#pragma once

#include <QByteArray>

// The envelope of every message the console sends: SOH, address, STX, payload, ETX.
// No length field, no checksum, no escaping.
namespace BusFrame {

// Payloads the console sends.
extern const QByteArray pollEnquiry;      // ENQ
extern const QByteArray programmingKey;   // "]PROGRAMM"
extern const QByteArray readTimeCommand;  // "<READTIME"
extern const QByteArray setTimeCommand;   // "<SETTIME", followed by twelve digits

QByteArray build(const QByteArray& address, const QByteArray& payload);

} // namespace BusFrame

// The decimal text of n with a leading "0" when it has one digit: 7 -> "07", 63 -> "63".
// Every two-digit field of the console follows this rule.
QByteArray addressText(int n);

// Reads a text of decimal digits only (at least one); false for anything else.
bool parseDecimal(const QByteArray& text, int* value);
