#pragma once

#include "alarms/AlarmEntry.h"

#include <QByteArray>
#include <QList>

// The retained <prefix>/alarms message: the active alarm list as a JSON
// array, newest first, one object per entry:
//   {"unit":12,"name":"Boiler room","raised":"2024-01-31T10:00:00+01:00",
//    "text":"FIRE ZONE 3","cleared":null,"acknowledged":null,"by":null}
// Times are ISO 8601 with the offset from UTC; "name" is "" for a unit
// without one; the text's bytes are Latin-1 characters.
QByteArray alarmListJson(const QList<AlarmEntry>& active);
// An ISO 8601 time with its offset from UTC: 2024-01-31T10:00:00+01:00.
QString isoTimeWithOffset(const QDateTime& moment);
