#pragma once

#include "RegularFile.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

// The per-user settings store of the console, application "Tavrix":
// $XDG_CONFIG_HOME/Tavrix/Tavrix.conf (an INI text file) on Linux, the
// registry on Windows. A program may point it at a file of its own (the
// headless logger's --config): every store made afterwards reads that file.
// A path that is no regular file (a FIFO, a link to /dev/zero, a folder) is
// never opened: QSettings would wait on a FIFO for ever. The store then
// holds nothing and cannot be written; SettingsFileCheck says why.
class SettingsStore : public QSettings {
public:
    SettingsStore() : QSettings(readableLocation(), format()) {}

    static void useFile(const QString& file) { overrideFile() = file; }
    // The file the store stands for, whether or not it may be read.
    static QString path() { return location(); }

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
    static QString readableLocation()
    {
        const QString file = location();
        return RegularFile::problem(file).isEmpty() ? file : QString();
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
