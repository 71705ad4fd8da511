/*
 * Turns a unit's health record into a snapshot, and the snapshot to and from the JSON of its
 * retained state message. fromCounters copies the record's fields, and toJsonObject writes them
 * with the counts nested under "counters". fromJson reads them back, refusing a bad unit number or
 * lamp and reading doubtful counts as zero. lampName and lampNamed map lamp colours to lower-case
 * names both ways. looksLike and operator== let a pacer tell a visible change from a counter-only
 * one.
 */
#include "publish/UnitStateSnapshot.h"

#include "monitor/UnitCounters.h"
#include "publish/SiteTime.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>

UnitStateSnapshot UnitStateSnapshot::fromCounters(const UnitCounters& counters)
{
    // name, acknowledged, missing and installed are not copied here and keep their defaults ("",
    // true, false, true).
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
    // Reached only for a value outside the four enumerators, which is then published as "red".
    return "red";
}

std::optional<UnitDisplay::Lamp> UnitStateSnapshot::lampNamed(const QString& name)
{
    // The match is exact and case-sensitive: "Red" or "" gives nothing.
    for (UnitDisplay::Lamp lamp : {UnitDisplay::Lamp::Red, UnitDisplay::Lamp::Yellow,
                                   UnitDisplay::Lamp::Green, UnitDisplay::Lamp::Blue}) {
        if (name == QLatin1String(lampName(lamp)))
            return lamp;
    }
    return std::nullopt;
}

QByteArray UnitStateSnapshot::toJson(int unit) const
{
    return QJsonDocument(toJsonObject(unit)).toJson(QJsonDocument::Compact);
}

QJsonObject UnitStateSnapshot::toJsonObject(int unit) const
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
    object.insert(QStringLiteral("installed"), installed);
    object.insert(QStringLiteral("lamp"), QString::fromLatin1(lampName(lamp)));
    object.insert(QStringLiteral("alarm"), inAlarm);
    object.insert(QStringLiteral("lost"), lost);
    // An invalid lastAnswer (no answer yet) becomes JSON null.
    object.insert(QStringLiteral("lastAnswer"), SiteTime::json(lastAnswer));
    object.insert(QStringLiteral("counters"), counters);
    return object;
}

std::optional<UnitStateSnapshot> UnitStateSnapshot::fromJson(const QJsonObject& object, int* unit)
{
    // A missing, non-numeric or fractional "unit" reads as -1 and is refused.
    const int number = object.value(QStringLiteral("unit")).toInt(-1);
    const auto lamp = lampNamed(object.value(QStringLiteral("lamp")).toString());
    if (number < 0 || number > 63 || !lamp)
        return std::nullopt;
    *unit = number;
    UnitStateSnapshot s;
    s.lamp = *lamp;
    s.inAlarm = object.value(QStringLiteral("alarm")).toBool();
    s.lost = object.value(QStringLiteral("lost")).toBool();
    s.lastAnswer = SiteTime::read(object.value(QStringLiteral("lastAnswer")));
    s.name = object.value(QStringLiteral("name")).toString();
    s.acknowledged = object.value(QStringLiteral("acknowledged")).toBool();
    s.missing = object.value(QStringLiteral("missing")).toBool();
    // Absent, "installed" reads true; the other flags, "acknowledged" included, read false.
    s.installed = object.value(QStringLiteral("installed")).toBool(true);
    const QJsonObject counters = object.value(QStringLiteral("counters")).toObject();
    const auto count = [&counters](const char* key) {
        const double value = counters.value(QLatin1String(key)).toDouble();
        // A JSON number is exact up to 2^53: beyond, or negative, it is no count.
        return value > 0 && value <= 9007199254740992.0 ? static_cast<quint64>(value) : quint64(0);
    };
    const auto small = [&counters](const char* key) {
        // A non-integer value gives 0 from toInt, and a negative one is raised to 0.
        return std::max(0, counters.value(QLatin1String(key)).toInt());
    };
    s.enquiries = count("enquiries");
    s.answers = count("answers");
    s.nakAnswers = count("nak");
    s.textAnswers = count("text");
    s.emptyAnswers = count("empty");
    s.alarmAnswers = count("alarm");
    s.linesLogged = count("lines");
    s.misses = count("misses");
    s.missRun = small("missRun");
    s.longestMissRun = small("longestMissRun");
    s.timesLost = small("timesLost");
    return s;
}

bool UnitStateSnapshot::looksLike(const UnitStateSnapshot& o) const
{
    // lastAnswer and the counters are left out, since they change at every poll.
    return lamp == o.lamp && inAlarm == o.inAlarm && lost == o.lost && name == o.name
           && acknowledged == o.acknowledged && missing == o.missing && installed == o.installed;
}

bool UnitStateSnapshot::operator==(const UnitStateSnapshot& o) const
{
    // Equality adds lastAnswer and every counter to the visible fields; the pacer drops an equal
    // state outright.
    return looksLike(o) && lastAnswer == o.lastAnswer && enquiries == o.enquiries
           && answers == o.answers && nakAnswers == o.nakAnswers && textAnswers == o.textAnswers
           && emptyAnswers == o.emptyAnswers && alarmAnswers == o.alarmAnswers
           && linesLogged == o.linesLogged && misses == o.misses && missRun == o.missRun
           && longestMissRun == o.longestMissRun && timesLost == o.timesLost;
}
