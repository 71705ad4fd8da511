#pragma once

#include <QString>

// What the operator must do to be allowed to open a serial device.
class DeviceAccess {
public:
    // The group that owns `path`, empty when it cannot be told.
    static QString owningGroup(const QString& path);
    // One line for a device this user may not open for reading and writing:
    // the device's group when that group may read and write it, else that
    // only its owner may; empty when access is not the problem.
    static QString permissionHint(const QString& path);
    static QString groupHintText(const QString& group);
    // What to tell beside the port's own error when `path` does not open:
    // that it is no serial device at all, or, for a denied access, the hint.
    static QString openFailureHint(const QString& path, bool permissionDenied);
    // Empty for a character device or a missing path.
    static QString notSerialDeviceHint(const QString& path);
};
