/*
 * Gathers the port list: the ports QSerialPortInfo reports, given by-id names through PortMap,
 * followed by any simulator links found at fixed candidate places. The candidates are only paths;
 * simulatorLinks keeps just those that are symbolic links to an existing target.
 */
#include "PortCatalog.h"

#include "link/PortMap.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

PortInfoList PortCatalog::availablePorts()
{
    PortInfoList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append(PortInfo{info.systemLocation(), QString(), info.description(),
                              info.manufacturer(), info.serialNumber()});
    // Simulator links are appended after the by-id lookup and do not pass through it.
    return PortMap::withByIdNames(ports, QStringLiteral("/dev/serial/by-id")) +
           simulatorLinks(simulatorLinkCandidates());
}

QStringList PortCatalog::simulatorLinkCandidates()
{
#ifdef Q_OS_UNIX
    const QString tail = QStringLiteral("/tavrix-unitsim/ttyBUS");
    QStringList candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        candidates.append(runtime + tail);
    // When XDG_RUNTIME_DIR already is /run/user/<uid> (uid 1000 gives
    // /run/user/1000/tavrix-unitsim/ttyBUS both ways), the contains check keeps one entry, so the
    // link is listed once.
    const QString userRuntime = QStringLiteral("/run/user/%1").arg(::getuid()) + tail;
    if (!candidates.contains(userRuntime))
        candidates.append(userRuntime);
    candidates.append(QStringLiteral("/tmp/tavrix-unitsim-%1/ttyBUS").arg(::getuid()));
    return candidates;
#else
    return {};
#endif
}

PortInfoList PortCatalog::simulatorLinks(const QStringList& candidates)
{
    PortInfoList links;
    for (const QString& candidate : candidates) {
        // A link left behind by a simulator that was killed leads nowhere.
        const QFileInfo link(candidate);
        const QString target = link.canonicalFilePath();
        // canonicalFilePath is empty for a link whose target is gone; a plain file at the
        // candidate path is skipped too, since only links count.
        if (!link.isSymLink() || target.isEmpty())
            continue;
        // The candidate path stays the location; the resolved target appears only in the
        // description.
        links.append(PortInfo{candidate, QString(),
                              QStringLiteral("Tavrix unit simulator (%1)").arg(target),
                              QString(), QString()});
    }
    return links;
}
