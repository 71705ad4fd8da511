/*
 * Maps the port numbers 1..4 to devices through the Ports section of the settings store, falling
 * back to each platform's standard device. It also lets the port picker store a port by a stable
 * name: withByIdNames fills byIdPath from the by-id links, and stableName picks what assignPort
 * stores. assign checks the number and the path before writing, and emits changed only once the
 * store has synced.
 */
#include "PortMap.h"

#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

QString key(int com)
{
    // For example, com 2 gives Ports/COM2, which the store reads as key COM2 of section Ports.
    return QStringLiteral("Ports/COM%1").arg(com);
}

bool validPort(int com)
{
    return com >= PortMap::firstPort && com <= PortMap::lastPort;
}

} // namespace

QString PortMap::defaultDevice(int com)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(com);
#else
    // Unix numbers from zero: COM1 is /dev/ttyS0 and COM4 is /dev/ttyS3.
    return QStringLiteral("/dev/ttyS%1").arg(com - 1);
#endif
}

QString PortMap::device(int com)
{
    SettingsStore settings;
    // An empty value (or only blanks) counts as not set.
    const QString stored = settings.value(key(com)).toString().trimmed();
    return stored.isEmpty() ? defaultDevice(com) : stored;
}

QString PortMap::stableName(const PortInfo& port)
{
    return port.byIdPath.isEmpty() ? port.systemLocation : port.byIdPath;
}

PortInfoList PortMap::withByIdNames(PortInfoList ports, const QString& byIdFolder)
{
    // Links are read, never followed into anything but their target's name.
    QHash<QString, QString> linkOf;
    const QFileInfoList links =
        QDir(byIdFolder)
            .entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (!link.isSymLink())
            continue;
        const QString target = link.canonicalFilePath();
        // A dangling link has no canonical path and is skipped. Links come sorted by name, so when
        // two point at one device the first name is kept.
        if (!target.isEmpty() && !linkOf.contains(target))
            linkOf.insert(target, link.absoluteFilePath());
    }
    for (PortInfo& port : ports) {
        const QString device = QFileInfo(port.systemLocation).canonicalFilePath();
        // A device that cannot be resolved is looked up as listed. A port with no link gets an
        // empty byIdPath.
        port.byIdPath = linkOf.value(device.isEmpty() ? port.systemLocation : device);
    }
    return ports;
}

QString PortMap::rejectReason(const QString& path)
{
    if (path.trimmed().isEmpty())
        return tr("No device given.");
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return tr("A device path holds no control characters.");
#ifndef Q_OS_WIN
    if (!path.startsWith(QLatin1Char('/')))
        return tr("A device path begins with /, for example /dev/ttyUSB0.");
#endif
    return {};
}

bool PortMap::assign(int com, const QString& path)
{
    if (!validPort(com) || !rejectReason(path).isEmpty())
        return false;
    {
        SettingsStore settings;
        settings.setValue(key(com), path);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    emit changed(com);
    return true;
}

bool PortMap::assignPort(int com, const PortInfo& port)
{
    return assign(com, stableName(port));
}
