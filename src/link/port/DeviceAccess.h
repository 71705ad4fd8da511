#pragma once

#include <QString>

// What the operator must do to be allowed to open a serial device.
class DeviceAccess {
public:
    // The group that owns `path`, empty when it cannot be told.
    static QString owningGroup(const QString& path);
    // One line naming the device's group, for a device this user may not open
    // for reading and writing; empty when access is not the problem.
    static QString permissionHint(const QString& path);
    static QString groupHintText(const QString& group);
};
