#include "Journal.h"

#include "link/ThreadCheck.h"

#include "link/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

Journal::Journal(const Clock& clock, QString logRoot, QObject* parent)
    : QObject(parent), m_clock(clock), m_root(std::move(logRoot))
{
}

QString Journal::filePath() const
{
    return m_root + QLatin1Char('/') + QString::fromLatin1(dateText(m_clock.now().date())) +
           QStringLiteral("/Journal.txt");
}

bool Journal::record(const QString& event)
{
    TAVRIX_ON_OWN_THREAD(this);
    const QDateTime now = m_clock.now();
    const QByteArray line =
        now.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' ' + event.toLatin1();
    emit recorded(line);

    // Opened, appended and closed per line, like the unit logs; a missing day
    // folder is made when the open finds it missing.
    const QString path = filePath();
    QFile file(path);
    const auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (!file.open(mode) && !(QDir().mkpath(QFileInfo(path).path()) && file.open(mode)))
        return false;
    const QByteArray record = line + "\r\n";
    const qint64 sizeBefore = file.size();
    if (file.write(record) == record.size())
        return true;
    // A full disk cut the line short: take the fragment back, or the next
    // event would be glued to it.
    file.resize(sizeBefore);
    return false;
}
