#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The [Alarms] section of the settings file:
//   ClearedTimeout=<minutes>  a cleared alarm nobody acknowledged leaves the
//                             active list that long after its clearing
//                             (0 or absent: it stays until acknowledged)
//   AskOperator=true          the console asks for the operator's name once
//                             a session, and records it with acknowledgements
class AlarmSettings {
public:
    // A week: beyond that an alarm nobody answers is a site with nobody at all.
    static constexpr int maxClearedTimeoutMinutes = 7 * 24 * 60;

    int clearedTimeoutMinutes = 0;
    bool askOperator = false;

    // Reads [Alarms]; a value that cannot be used is told in `problems` (a
    // journal sentence) and its default kept.
    static AlarmSettings fromSettings(QSettings& settings, QStringList* problems = nullptr);
};
