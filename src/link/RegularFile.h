#pragma once

#include <QString>

// Whether a path names an ordinary file, links followed. A FIFO blocks the
// open until someone writes to it, a device such as /dev/zero never ends and
// a folder has no bytes: a program that reads a file whole, or seeks in it,
// asks first.
class RegularFile {
public:
    // Empty for a regular file and for a path where nothing is; otherwise
    // why it is none ("it is not a regular file but a FIFO").
    static QString problem(const QString& path);
};
