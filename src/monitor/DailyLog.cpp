#include "DailyLog.h"

#include "link/AppState.h"
#include "link/Clock.h"
#include "link/UnitTable.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

DailyLog::DailyLog(AppState& state, UnitTable& units, const Clock& clock)
    : m_state(state), m_units(units), m_clock(clock), m_root(logRoot())
{
}

QString DailyLog::logRoot()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Logfiles");
#else
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Tavrix/Logfiles");
#endif
}

QString DailyLog::dayFolder(const QByteArray& date) const
{
    return m_root + QLatin1Char('/') + QString::fromLatin1(date);
}

void DailyLog::createLogFolders()
{
    const QByteArray today = dateText(m_clock.now().date());
    QDir().mkpath(m_root); // a folder that exists or cannot be made is passed over
    QDir().mkdir(dayFolder(today));
    m_state.logDate = today;
}

void DailyLog::logDateCheck()
{
    const QByteArray today = dateText(m_clock.now().date());
    if (today == m_state.logDate)
        return;
    QDir().mkpath(dayFolder(today));
    m_state.logDate = today;
    for (UnitRecord& unit : m_units)
        unit.rxBuffer.clear();
}

bool DailyLog::appendLogLine(const QByteArray& addressCharacters, const QByteArray& line)
{
    // The path follows the date of this moment, not the last roll-over. The day
    // folder is made here when it is missing (a line just after midnight, or a
    // folder deleted while running), so the line is written rather than lost.
    const QString folder = dayFolder(dateText(m_clock.now().date()));
    QFile file(folder + QStringLiteral("/Address") + QString::fromLatin1(addressCharacters) +
               QStringLiteral(".txt"));
    // The folders are made only when the open finds them missing, not for every line.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) &&
        !(QDir().mkpath(folder) && file.open(QIODevice::WriteOnly | QIODevice::Append)))
        return false;
    QByteArray record = line;
    record += "\r\n";
    const bool written = file.write(record) == record.size();
    // A buffered write reports success on a full disk; only the flush tells.
    return file.flush() && written;
}
