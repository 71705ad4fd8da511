#include "StatusNotices.h"

#include <QStringList>

StatusNotices::StatusNotices(QObject* parent) : QObject(parent) {}

void StatusNotices::setNotice(Source source, const QString& text)
{
    if (text.isEmpty()) {
        clearNotice(source);
        return;
    }
    if (m_notices.value(source) == text)
        return;
    m_notices.insert(source, text);
    emit changed(this->text(), alarmStanding());
}

void StatusNotices::clearNotice(Source source)
{
    if (m_notices.remove(source) > 0)
        emit changed(text(), alarmStanding());
}

QString StatusNotices::text() const
{
    // QMap keeps its keys in order, and the enum's order is the urgency.
    return QStringList(m_notices.values()).join(QStringLiteral("  |  "));
}
