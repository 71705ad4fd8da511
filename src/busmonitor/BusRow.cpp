/*
 * Reads a unit from exactly two decimal address characters. Anything else, or above 63, gives -1.
 */
#include "BusRow.h"

int BusRow::unit() const
{
    if (address.size() != 2)
        return -1;
    const char tens = address.at(0);
    const char ones = address.at(1);
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return -1;
    const int value = (tens - '0') * 10 + (ones - '0');
    return value <= 63 ? value : -1;
}
