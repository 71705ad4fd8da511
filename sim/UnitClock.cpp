/*
 * Models a unit clock as an offset from the PC's local time. setFromDigits stores the distance to
 * a parsed date and time. now applies that offset, and bcdFields encodes the result as BCD.
 */
#include "UnitClock.h"

namespace {

int twoDigits(const QByteArray& digits, int at) {
    return (digits.at(at) - '0') * 10 + (digits.at(at + 1) - '0');
}

bool allDigits(const QByteArray& text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

QDateTime UnitClock::now() const {
    return QDateTime::currentDateTime().addMSecs(m_offsetMs);
}

bool UnitClock::setFromDigits(const QByteArray& digits) {
    if (digits.size() != 12 || !allDigits(digits))
        return false;
    // The digits run day, month, year. For example, "250312143005" is 25 March 2012, 14:30:05.
    const QDate date(2000 + twoDigits(digits, 4), twoDigits(digits, 2), twoDigits(digits, 0));
    const QTime time(twoDigits(digits, 6), twoDigits(digits, 8), twoDigits(digits, 10));
    if (!date.isValid() || !time.isValid())
        return false;
    // The offset is taken against the current time, so the clock runs on from the value that was
    // set.
    m_offsetMs = QDateTime::currentDateTime().msecsTo(QDateTime(date, time));
    return true;
}

QByteArray UnitClock::bcdFields() const {
    const QDateTime t = now();
    QByteArray bytes;
    bytes += toBcd(t.date().day());
    bytes += toBcd(t.date().month());
    bytes += toBcd(t.date().year() % 100);
    bytes += toBcd(t.time().hour());
    bytes += toBcd(t.time().minute());
    bytes += toBcd(t.time().second());
    return bytes;
}

char UnitClock::toBcd(int value) {
    // Tens go in the high nibble and units in the low one: 47 becomes 0x47. The "% 10" keeps the
    // high nibble a single digit.
    return static_cast<char>(((value / 10) % 10) << 4 | (value % 10));
}
