#pragma once

#include <QByteArray>
#include <QDateTime>

// The PC's date and time, replaceable in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // The same moment as milliseconds since the epoch, without the local-time
    // work (a time-zone look-up per call): for time stamps on the reply path.
    virtual qint64 msecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }
};

// The date as ten characters mm-dd-yyyy, whatever the locale: 01-31-2024.
QByteArray dateText(const QDate& date);
