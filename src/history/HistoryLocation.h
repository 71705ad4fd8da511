#pragma once

#include <QString>

// Where the site history is when no setting names it: one SQLite file in the
// state folder ($STATE_DIRECTORY of a service, else $XDG_STATE_HOME/Tavrix,
// else ~/.local/state/Tavrix).
struct HistoryLocation {
    static QString defaultDatabase();
};
