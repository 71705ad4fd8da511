/*
 * Reads a unit's BCD clock byte by spelling it as two hex digits, then parsing that text as
 * decimal.
 */
#include "ClockReply.h"

#include "link/BusFrame.h"

QByteArray byteToHexText(unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text(2, '0');
    text[0] = digits[byte / 16];
    text[1] = digits[byte % 16];
    return text;
}

bool clockFieldValue(unsigned char byte, int* value)
{
    return parseDecimal(byteToHexText(byte), value);
}
