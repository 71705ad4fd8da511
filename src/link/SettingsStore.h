#pragma once

#include <QSettings>

// The per-user settings store of the console, application "Tavrix":
// $XDG_CONFIG_HOME/Tavrix/Tavrix.conf (an INI text file) on Linux, the
// registry on Windows.
class SettingsStore : public QSettings {
public:
    SettingsStore() : QSettings(QStringLiteral("Tavrix"), QStringLiteral("Tavrix")) {}
};
