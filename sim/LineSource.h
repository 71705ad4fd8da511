#pragma once

#include "LinePlan.h"

#include <QByteArray>
#include <QDateTime>

class QRandomGenerator;

// One periodic text line of a unit, with its counter and its wandering temperature.
class LineSource {
public:
    LineSource(const LinePlan& plan, QRandomGenerator& random);

    bool isDue(qint64 nowMs) const { return nowMs >= m_nextDueMs; }
    QByteArray takeLine(qint64 nowMs, int address, const QDateTime& unitTime,
                        QRandomGenerator& random);

private:
    void wanderTemperature(QRandomGenerator& random);

    QByteArray m_pattern;
    qint64 m_everyMs;
    qint64 m_nextDueMs;
    int m_counter = 0;
    double m_temperature;
};
