#include "AppIcon.h"

// The resource lives in a static library: register it before first use.
static void registerIconResource()
{
    Q_INIT_RESOURCE(icons);
}

QIcon appIcon()
{
    static const bool registered = (registerIconResource(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/icons/tavrix.svg"));
}
