#pragma once

#include "link/Clock.h"

// A clock the test sets: now() returns `current`.
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0)))
        : current(start)
    {
    }
    QDateTime now() const override { return current; }
    qint64 msecsSinceEpoch() const override { return current.toMSecsSinceEpoch(); }

    QDateTime current;
};
