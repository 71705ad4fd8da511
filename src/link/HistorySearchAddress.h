#pragma once

#include <QString>
#include <QUrl>

class QSettings;

// Where the console finds the site's history: the board's page, from
// `[History] BoardUrl=` (http or https, e.g. http://127.0.0.1:8080/). The
// console's "Search History..." opens its search there. No address, or one
// that is not a web page's, offers no entry: `problem` then says why (empty
// when the setting is simply not there). An address with a user or password
// is refused: the settings file is no place for either, and the board's token
// reaches the browser as its cookie, never through the console.
struct HistorySearchAddress {
    static QUrl fromSettings(const QSettings& settings, QString* problem);
};
