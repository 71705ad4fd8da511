/*
 * Builds the console's outgoing frames and holds the fixed payloads it sends, plus two small
 * helpers: one pads two-digit fields, one reads strict decimal text.
 */
#include "BusFrame.h"

#include "ControlChars.h"

namespace BusFrame {

const QByteArray pollEnquiry(1, ControlChars::ENQ);
const QByteArray programmingKey("]PROGRAMM");
const QByteArray readTimeCommand("<READTIME");
const QByteArray setTimeCommand("<SETTIME");

QByteArray build(const QByteArray& address, const QByteArray& payload)
{
    QByteArray frame;
    // Three extra bytes for SOH, STX and ETX. For example, address "07" with the ENQ payload gives
    // 2+1+3 = 6 bytes: SOH '0' '7' STX ENQ ETX.
    frame.reserve(address.size() + payload.size() + 3);
    frame += ControlChars::SOH;
    frame += address;
    frame += ControlChars::STX;
    frame += payload;
    frame += ControlChars::ETX;
    return frame;
}

} // namespace BusFrame

QByteArray addressText(int n)
{
    QByteArray text = QByteArray::number(n);
    if (text.size() == 1)
        text.prepend('0');
    return text;
}

bool parseDecimal(const QByteArray& text, int* value)
{
    // At most nine digits keeps the result under 1,000,000,000, below the int maximum, so the loop
    // below cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return false;
    int result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}
