#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Who holds a serial device, as its lock file says. Programs that share serial
// ports (QSerialPort, minicom, the uucp tools) leave a file LCK..<name> in a
// lock directory whose first line is the holder's process id.
class PortLockHolder {
public:
    // "minicom (process 1234)"; empty when no live process holds a lock on `device`.
    static QString describe(const QString& device);

    // The lock files that may stand for `device`, in the order they are looked at.
    static QStringList lockFileCandidates(const QString& device);
    // The process id of a lock file's text (decimal, blank-padded or not), and
    // the program it names on its second line when it names one. False when
    // the text holds no process id.
    static bool parse(const QByteArray& content, qint64* pid, QString* program);
};
