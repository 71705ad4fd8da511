/*
 * Appends one record to a file so that it lands whole or not at all, creating the folder when it
 * is missing. On Unix it opens with O_APPEND and retries calls interrupted by a signal; if a write
 * fails after part of the record went out, it truncates the file back to its earlier size.
 * Elsewhere it uses QFile in unbuffered append mode and resizes the file back after a short write.
 */
#include "WholeAppend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

int openForAppend(const QByteArray& path)
{
    int fd = -1;
    do {
        // O_APPEND makes each write land at the current end of the file, and O_CLOEXEC keeps the
        // descriptor out of child processes. The mode 0666 is narrowed by the umask.
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

bool appendWhole(const QString& path, const QByteArray& record, QString* reason)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = openForAppend(name);
    // The day folder is made only when the open finds it missing (a line just
    // after midnight, or a folder deleted while running).
    if (fd < 0 && errno == ENOENT && QDir().mkpath(QFileInfo(path).path()))
        fd = openForAppend(name);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    struct stat status {};
    // A failed fstat gives -1, which turns off the later truncation.
    const off_t sizeBefore = ::fstat(fd, &status) == 0 ? status.st_size : -1;
    qsizetype done = 0;
    int error = 0;
    while (done < record.size()) {
        const ssize_t written = ::write(fd, record.constData() + done, size_t(record.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A short write sets no error; the write of the rest names the reason.
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        done += written;
    }
    // Truncation happens only when some bytes went out, since nothing written leaves nothing to
    // undo.
    if (done < record.size() && done > 0 && sizeBefore >= 0) {
        [[maybe_unused]] const int undone = ::ftruncate(fd, sizeBefore);
    }
    ::close(fd);
    if (done < record.size()) {
        *reason = qt_error_string(error);
        return false;
    }
    return true;
}

#else

bool appendWhole(const QString& path, const QByteArray& record, QString* reason)
{
    QFile file(path);
    const auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (!file.open(mode) && !(QDir().mkpath(QFileInfo(path).path()) && file.open(mode))) {
        *reason = file.errorString();
        return false;
    }
    const qint64 sizeBefore = file.size();
    if (file.write(record) != record.size()) {
        *reason = file.errorString();
        file.resize(sizeBefore);
        return false;
    }
    return true;
}

#endif
