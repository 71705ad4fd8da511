#include "publish/UnitStatePacer.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray UnitStatePacer::visiblePart(const QByteArray& json)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    object.remove(QStringLiteral("counters"));
    object.remove(QStringLiteral("lastAnswer"));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool UnitStatePacer::take(int unit, const QByteArray& json, qint64 nowMs)
{
    if (unit < 0 || unit >= units)
        return false;
    Published& last = m_published[static_cast<size_t>(unit)];
    if (last.any && json == last.json)
        return false;
    const QByteArray visible = visiblePart(json);
    if (last.any && visible == last.visible && nowMs - last.atMs < m_counterIntervalMs)
        return false;
    last.json = json;
    last.visible = visible;
    last.atMs = nowMs;
    last.any = true;
    return true;
}
