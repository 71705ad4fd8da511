#pragma once

#include <QByteArray>
#include <QDateTime>

// A unit's real-time clock: the PC's local time plus whatever offset the
// last set command left, so it keeps running after a set.
class UnitClock {
public:
    QDateTime now() const;

    // Sets the clock from twelve ASCII digits ddmmyyhhmmss (year 20yy).
    // False, and the clock unchanged, for anything that is no valid date and time.
    bool setFromDigits(const QByteArray& digits);

    // Day, month, year, hour, minute, second as six BCD bytes (0x25 is 25).
    QByteArray bcdFields() const;

    static char toBcd(int value);

private:
    qint64 m_offsetMs = 0;
};
