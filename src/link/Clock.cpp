#include "Clock.h"

#include <cstdio>

QByteArray dateText(const QDate& date)
{
    // Built from numbers, not from a locale format, so regional settings never change it.
    char text[11];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month(), date.day(), date.year());
    return QByteArray(text, 10);
}
