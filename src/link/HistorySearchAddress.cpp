/*
 * Turns the [History] BoardUrl setting into the address of the board's search page. When the value
 * cannot be used, it returns an empty URL with the reason in `problem`.
 */
#include "link/HistorySearchAddress.h"

#include <QSettings>

QUrl HistorySearchAddress::fromSettings(const QSettings& settings, QString* problem)
{
    problem->clear();
    const QString text = settings.value(QStringLiteral("History/BoardUrl")).toString().trimmed();
    if (text.isEmpty())
        return {};
    // StrictMode makes malformed text an invalid URL rather than repairing it, so the check below
    // refuses it.
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (text.size() > 2000 || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        *problem = QStringLiteral("[History] BoardUrl is not the address of a web page (http://HOST:PORT/): "
                                  "\"Search History...\" is not offered");
        return {};
    }
    if (!url.userInfo().isEmpty()) {
        *problem = QStringLiteral("[History] BoardUrl holds a user or password: give the bare address; "
                                  "\"Search History...\" is not offered");
        return {};
    }
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    url.setFragment(QStringLiteral("search"));
    return url;
}
