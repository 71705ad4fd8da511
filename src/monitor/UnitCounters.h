#pragma once

#include "monitor/UnitDisplay.h"

#include <QDateTime>
#include <QtGlobal>

// What the console has seen of one unit since it started.
struct UnitCounters {
    quint64 enquiries = 0;
    // Answers by kind of reply.
    quint64 nakAnswers = 0;
    quint64 textAnswers = 0;
    quint64 emptyAnswers = 0;
    quint64 alarmAnswers = 0;
    quint64 linesLogged = 0;

    int missRun = 0; // enquiries in a row without an answer, now
    int longestMissRun = 0;
    quint64 misses = 0;
    int timesLost = 0;

    qint64 lastAnswerMs = -1; // since the epoch; -1 until the first answer
    QDateTime lostAt;         // when it was lost last
    QDateTime alarmSince;     // invalid while no alarm stands

    bool lost = false;
    bool inAlarm = false;
    // The colour of the unit's lamp as the console set it last.
    UnitDisplay::Lamp lamp = UnitDisplay::Lamp::Red;

    quint64 answers() const { return nakAnswers + textAnswers + emptyAnswers + alarmAnswers; }
    bool answeredOnce() const { return lastAnswerMs >= 0; }
    // Invalid until the first answer.
    QDateTime lastAnswer() const
    {
        return answeredOnce() ? QDateTime::fromMSecsSinceEpoch(lastAnswerMs) : QDateTime();
    }
};
