/*
 * Picks the default history database path: the service's first state folder, else the XDG state
 * folder, else one under the home folder.
 */
#include "history/HistoryLocation.h"

#include <QDir>

QString HistoryLocation::defaultDatabase()
{
    // $STATE_DIRECTORY may list several folders joined by colons, and only the first is used; an
    // empty or unset variable moves on to the XDG folder.
    const QString service = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!service.isEmpty())
        return service + QStringLiteral("/history.sqlite");
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Tavrix/history.sqlite");
}
