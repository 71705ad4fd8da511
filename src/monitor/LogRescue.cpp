/*
 * Keeps log lines that could not reach the disk in a rescue file, and finds them again at the next
 * start. A rescue file is a header, a line naming the log root, then entries of path, tab, byte
 * length, newline and the raw record. keep tries each candidate folder in turn and commits the
 * whole file at once; findAll returns this root's files sorted by name. A progress file beside
 * each rescue file holds an offset per path and whether the unfinished text was taken; remove
 * deletes the rescue file before it.
 */
#include "LogRescue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray header = "Tavrix rescued lines 1\n";
const QString namePattern = QStringLiteral("rescued-*.lines");

// A path the rescue file may name: a file under the log root, nothing else.
bool isUnderRoot(const QString& path, const QString& logRoot)
{
    // The path must already be in clean form and lie strictly below the root: an entry naming
    // "/log/../x" is refused because cleaning changes it.
    const QString clean = QDir::cleanPath(path);
    return clean == path && clean.startsWith(QDir::cleanPath(logRoot) + QLatin1Char('/'));
}

// A folder this user made or owns, that nobody else may write to: lines are
// never left where another user could read or plant them (the temporary
// folder is shared).
bool isOwnFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(folder);
    // A missing folder is made after its parents with mode 0700; whether that worked is left to
    // the check below.
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).path());
        ::mkdir(name.constData(), 0700);
    }
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // test; the folder must also belong to the effective user and carry no group or other write
    // bit.
    struct stat status {};
    return ::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
#else
    // Elsewhere only whether the folder exists or can be made is checked.
    return QDir().mkpath(folder);
#endif
}

} // namespace

QStringList LogRescue::folders()
{
    QStringList folders;
    // systemd's StateDirectory= (several are separated by colons).
    const QString service = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!service.isEmpty())
        folders << service;
#ifdef Q_OS_UNIX
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    folders << state + QStringLiteral("/Tavrix/Rescue");
    // The user id in the name gives each user a folder of their own within the shared temporary
    // folder.
    folders << QDir::tempPath() + QStringLiteral("/tavrix-rescue-%1").arg(::getuid());
#else
    folders << QDir::tempPath() + QStringLiteral("/tavrix-rescue");
#endif
    return folders;
}

QByteArray LogRescue::format(const QString& logRoot, const QList<Line>& lines)
{
    // Each record is stored with its byte length rather than a terminator, so a record may hold CR
    // LF or any byte.
    QByteArray content = header + "root " + QFile::encodeName(logRoot) + '\n';
    for (const Line& line : lines)
        content += QFile::encodeName(line.path) + '\t' + QByteArray::number(line.record.size()) +
                   '\n' + line.record;
    return content;
}

bool LogRescue::parse(const QByteArray& content, const QString& logRoot, QList<Line>* lines)
{
    const QByteArray rootLine = "root " + QFile::encodeName(logRoot) + '\n';
    // A file made for another log root, or in another format, is refused whole.
    if (!content.startsWith(header) || content.mid(header.size(), rootLine.size()) != rootLine)
        return false;
    qsizetype at = header.size() + rootLine.size();
    while (at < content.size()) {
        // Reading stops at the first incomplete or invalid entry, but the entries before it are
        // kept and true is returned, so a cut-off file still gives its whole entries.
        const qsizetype end = content.indexOf('\n', at);
        if (end < 0)
            break;
        const QByteArray entry = content.mid(at, end - at);
        // The last tab comes before the length, so a path holding a tab still parses.
        const qsizetype tab = entry.lastIndexOf('\t');
        bool ok = false;
        const qsizetype length = tab < 0 ? -1 : entry.mid(tab + 1).toLongLong(&ok);
        const QString path = QFile::decodeName(entry.left(tab));
        if (!ok || length < 0 || end + 1 + length > content.size() || !isUnderRoot(path, logRoot))
            break;
        lines->append({path, content.mid(end + 1, length)});
        at = end + 1 + length;
    }
    return true;
}

LogRescue::Kept LogRescue::keep(const QString& logRoot, const QList<Line>& lines)
{
    Kept kept;
    // The time first, so that the names sort in the order the files were made.
    const QString name =
        QStringLiteral("rescued-%1-%2.lines")
            .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")))
            .arg(QCoreApplication::applicationPid());
    const QByteArray content = format(logRoot, lines);
    // The first folder that takes the whole file wins; each refusal is added to the error text.
    for (const QString& folder : folders()) {
        if (!isOwnFolder(folder)) {
            kept.error += QStringLiteral("%1: not a folder of this user alone; ")
                              .arg(QDir::toNativeSeparators(folder));
            continue;
        }
        QSaveFile file(folder + QLatin1Char('/') + name);
        // Unbuffered: a buffered write that the disk refuses can pass unseen.
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
            file.write(content) == content.size()) {
#ifdef Q_OS_UNIX
            ::fsync(file.handle());
#endif
            // commit moves the finished temporary file into place, so a rescue file is never found
            // half written.
            if (file.commit()) {
                kept.file = file.fileName();
                return kept;
            }
        }
        kept.error += QStringLiteral("%1: %2; ").arg(QDir::toNativeSeparators(folder),
                                                     file.errorString());
    }
    // Drops the last "; "; when every folder refused, the file name stays empty.
    kept.error.chop(2);
    return kept;
}

QList<LogRescue::Found> LogRescue::findAll(const QString& logRoot)
{
    QList<QFileInfo> candidates;
    for (const QString& folder : folders())
        if (QFileInfo::exists(folder) && isOwnFolder(folder))
            candidates += QDir(folder).entryInfoList({namePattern}, QDir::Files);
    // Names begin with the UTC time to the millisecond, so sorting by name across all folders
    // gives the order the files were made in.
    std::sort(candidates.begin(), candidates.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    QList<Found> found;
    for (const QFileInfo& info : candidates) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        Found one{info.filePath(), {}};
        // Another root's file stays for its own program.
        if (parse(file.readAll(), logRoot, &one.lines))
            found << one;
    }
    return found;
}

namespace {

const QByteArray progressHeader = "Tavrix rescue progress 1\n";

QString progressPath(const QString& file)
{
    return file + QStringLiteral(".progress");
}

} // namespace

bool LogRescue::readProgress(const QString& file, Progress* progress)
{
    QFile record(progressPath(file));
    // No progress record, or one of another format, gives false and leaves progress untouched.
    if (!record.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = record.readAll();
    if (!content.startsWith(progressHeader))
        return false;
    // Malformed entries, and the empty one after the last newline, are skipped.
    for (const QByteArray& entry : content.mid(progressHeader.size()).split('\n')) {
        if (entry == "unfinished taken") {
            progress->unfinishedTaken = true;
            continue;
        }
        const qsizetype tab = entry.indexOf('\t');
        bool ok = false;
        const qint64 offset = tab < 0 ? -1 : entry.left(tab).toLongLong(&ok);
        if (ok && offset >= 0)
            progress->offsets.insert(QFile::decodeName(entry.mid(tab + 1)), offset);
    }
    return true;
}

bool LogRescue::writeProgress(const QString& file, const Progress& progress)
{
    QByteArray content = progressHeader;
    for (auto at = progress.offsets.cbegin(); at != progress.offsets.cend(); ++at)
        content += QByteArray::number(at.value()) + '\t' + QFile::encodeName(at.key()) + '\n';
    if (progress.unfinishedTaken)
        content += "unfinished taken\n";
    QSaveFile record(progressPath(file));
    if (!record.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        record.write(content) != content.size())
        return false;
#ifdef Q_OS_UNIX
    ::fsync(record.handle());
#endif
    return record.commit();
}

void LogRescue::remove(const QString& file)
{
    // The lines first: a progress record without its file is harmless, a
    // file without its record would be put back again.
    QFile::remove(file);
    QFile::remove(progressPath(file));
}
