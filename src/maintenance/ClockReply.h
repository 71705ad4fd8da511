#pragma once

#include <QByteArray>

// Reading the six BCD bytes of a unit's clock reply.

// The byte's two hexadecimal digits, high digit first, "0".."9" and "A".."F": 0x25 -> "25".
QByteArray byteToHexText(unsigned char byte);

// The field a reply byte holds: its hexadecimal text read as a decimal number
// (0x59 -> 59). False for a byte with a digit above 9, whose text is no number.
bool clockFieldValue(unsigned char byte, int* value);
