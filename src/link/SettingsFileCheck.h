#pragma once

#include <QString>

// Whether a file is a settings file at all. Qt's INI reader takes almost any
// bytes without an error, and a file of random bytes would quietly leave
// every setting at its default.
class SettingsFileCheck {
public:
    // Empty for a settings file, a missing or an empty one; otherwise what is
    // wrong with it ("it holds binary bytes", "it has no [section]", "it is
    // not a regular file but a FIFO"...). Never blocks: a FIFO or a device is
    // refused before it is opened.
    static QString problem(const QString& path);
};
