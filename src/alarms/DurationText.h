#pragma once

#include <QString>
#include <QtGlobal>

// "42 s", "3 min 07 s", "2 h 03 min 07 s": how long something lasted, short
// and the same every time (the journal's wording; negative counts as 0).
QString durationText(qint64 seconds);
