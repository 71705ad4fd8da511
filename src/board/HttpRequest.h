#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// One HTTP/1.x request as the board's reader took it: checked, bounded, with
// its header fields in the order they came.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: "/api/lines?bus=..."
    QUrl url;          // the target parsed (path and query)
    int minorVersion = 1;
    QList<QPair<QByteArray, QByteArray>> fields; // names lower case, values trimmed
    QByteArray body;

    // The first field of that name (lower case), or nothing.
    QByteArray field(const QByteArray& name) const
    {
        for (const auto& [key, value] : fields) {
            if (key == name)
                return value;
        }
        return {};
    }
    bool hasToken(const QByteArray& name, const QByteArray& token) const
    {
        for (const QByteArray& part : field(name).split(',')) {
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    bool keepAlive() const
    {
        return minorVersion == 1 && !hasToken("connection", "close");
    }
    bool webSocketUpgrade() const
    {
        return method == "GET" && field("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    }
};
