#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QString>

// The per-user settings store of the console, application "Tavrix":
// $XDG_CONFIG_HOME/Tavrix/Tavrix.conf (an INI text file) on Linux, the
// registry on Windows. A program may point it at a file of its own (the
// headless logger's --config): every store made afterwards reads that file.
class SettingsStore : public QSettings {
public:
    SettingsStore() : QSettings(location(), format()) {}

    static void useFile(const QString& file) { overrideFile() = file; }

private:
    static QString& overrideFile()
    {
        static QString file;
        return file;
    }
    static QString location()
    {
        if (!overrideFile().isEmpty())
            return overrideFile();
#ifdef Q_OS_WIN
        return QStringLiteral("HKEY_CURRENT_USER\\Software\\Tavrix\\Tavrix");
#else
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Tavrix/Tavrix.conf");
#endif
    }
    static Format format()
    {
#ifdef Q_OS_WIN
        return overrideFile().isEmpty() ? NativeFormat : IniFormat;
#else
        return IniFormat;
#endif
    }
};
