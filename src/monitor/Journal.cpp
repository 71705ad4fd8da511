#include "Journal.h"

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
    const QDateTime now = m_clock.now();
    const QByteArray line =
        now.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' ' + event.toLatin1();
    emit recorded(line);

    // Opened, appended and closed per line, like the unit logs; a missing day
    // folder is made when the open finds it missing.
    const QString path = filePath();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) &&
        !(QDir().mkpath(QFileInfo(path).path()) &&
          file.open(QIODevice::WriteOnly | QIODevice::Append)))
        return false;
    const QByteArray record = line + "\r\n";
    const bool written = file.write(record) == record.size();
    return file.flush() && written;
}
