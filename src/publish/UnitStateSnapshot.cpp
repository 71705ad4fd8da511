#include "publish/UnitStateSnapshot.h"

#include "monitor/UnitCounters.h"

#include <QJsonDocument>
#include <QJsonObject>

UnitStateSnapshot UnitStateSnapshot::fromCounters(const UnitCounters& counters)
{
    UnitStateSnapshot s;
    s.lamp = counters.lamp;
    s.inAlarm = counters.inAlarm;
    s.lost = counters.lost;
    s.lastAnswer = counters.lastAnswer();
    s.enquiries = counters.enquiries;
    s.answers = counters.answers();
    s.nakAnswers = counters.nakAnswers;
    s.textAnswers = counters.textAnswers;
    s.emptyAnswers = counters.emptyAnswers;
    s.alarmAnswers = counters.alarmAnswers;
    s.linesLogged = counters.linesLogged;
    s.misses = counters.misses;
    s.missRun = counters.missRun;
    s.longestMissRun = counters.longestMissRun;
    s.timesLost = counters.timesLost;
    return s;
}

QByteArray UnitStateSnapshot::lampName(UnitDisplay::Lamp lamp)
{
    switch (lamp) {
    case UnitDisplay::Lamp::Red:
        return "red";
    case UnitDisplay::Lamp::Yellow:
        return "yellow";
    case UnitDisplay::Lamp::Green:
        return "green";
    case UnitDisplay::Lamp::Blue:
        return "blue";
    }
    return "red";
}

QByteArray UnitStateSnapshot::toJson(int unit) const
{
    // Counters as JSON numbers (doubles): exact up to 2^53, far beyond any run.
    const auto number = [](quint64 value) { return QJsonValue(static_cast<double>(value)); };
    QJsonObject counters;
    counters.insert(QStringLiteral("enquiries"), number(enquiries));
    counters.insert(QStringLiteral("answers"), number(answers));
    counters.insert(QStringLiteral("nak"), number(nakAnswers));
    counters.insert(QStringLiteral("text"), number(textAnswers));
    counters.insert(QStringLiteral("empty"), number(emptyAnswers));
    counters.insert(QStringLiteral("alarm"), number(alarmAnswers));
    counters.insert(QStringLiteral("lines"), number(linesLogged));
    counters.insert(QStringLiteral("misses"), number(misses));
    counters.insert(QStringLiteral("missRun"), missRun);
    counters.insert(QStringLiteral("longestMissRun"), longestMissRun);
    counters.insert(QStringLiteral("timesLost"), timesLost);

    QJsonObject object;
    object.insert(QStringLiteral("unit"), unit);
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("acknowledged"), acknowledged);
    object.insert(QStringLiteral("missing"), missing);
    object.insert(QStringLiteral("lamp"), QString::fromLatin1(lampName(lamp)));
    object.insert(QStringLiteral("alarm"), inAlarm);
    object.insert(QStringLiteral("lost"), lost);
    object.insert(QStringLiteral("lastAnswer"),
                  lastAnswer.isValid() ? QJsonValue(lastAnswer.toString(Qt::ISODateWithMs))
                                       : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("counters"), counters);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
