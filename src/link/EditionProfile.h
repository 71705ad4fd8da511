#pragma once

#include <QString>

// The build-time choice between the full edition and the reduced (delivered)
// edition. The reduced edition renames captions and hides the maintenance entries.
enum class EditionProfile { Full, Reduced };

namespace Edition {
inline QString brand(EditionProfile edition)
{
    return edition == EditionProfile::Full ? QStringLiteral("Zelmora") : QStringLiteral("Tavrix");
}
// The desktop entry the edition installs (data/applications/<entry>.desktop).
inline QString desktopEntry(EditionProfile edition)
{
    return edition == EditionProfile::Full ? QStringLiteral("tavrix-full") : QStringLiteral("tavrix");
}
inline bool hasMaintenance(EditionProfile edition)
{
    return edition == EditionProfile::Full;
}
} // namespace Edition

// The application title: message boxes without their own title show it.
inline QString applicationTitle()
{
    return QStringLiteral("Tavrix");
}
