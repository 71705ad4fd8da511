#pragma once

#include <QByteArray>
#include <QString>

// Appends `record` to the file at `path`, whole or not at all: a write the
// disk cuts short is taken back, so the next record never follows half of
// this one. A missing folder is made. False, with the system's own reason
// ("No space left on device", "Read-only file system"...), when the disk
// refuses the record.
bool appendWhole(const QString& path, const QByteArray& record, QString* reason);
