/*
 * Lets several threads share one open file: read() and size() take the same mutex, so one caller's
 * seek and the reads after it never interleave with another's. replacement() compares the device
 * and inode of the open handle with those the path names now. It opens the path anew only when
 * they differ and the path passes the regular-file check.
 */
#include "TextFileSource.h"

#include "link/RegularFile.h"

#include <QFile>
#include <QMutexLocker>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

TextFileSource::TextFileSource(std::unique_ptr<QFile> file) : m_file(std::move(file)) {}

TextFileSource::~TextFileSource() = default;

qint64 TextFileSource::read(qint64 offset, char* into, qint64 length) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_file->seek(offset))
        return -1;
    qint64 done = 0;
    // A single read may return fewer bytes than asked; 0 means the file's end, so a short count is
    // returned.
    while (done < length) {
        const qint64 got = m_file->read(into + done, length - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 TextFileSource::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_file->size();
}

std::shared_ptr<TextFileSource> TextFileSource::replacement() const
{
#ifdef Q_OS_UNIX
    QString path;
    struct stat open {};
    {
        QMutexLocker lock(&m_mutex);
        path = m_file->fileName();
        if (::fstat(m_file->handle(), &open) != 0)
            return nullptr;
    }
    struct stat named {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return nullptr; // deleted or renamed away: this one stays
    // Same device and inode: the path still names the open file.
    if (named.st_dev == open.st_dev && named.st_ino == open.st_ino)
        return nullptr;
    // A FIFO put there would hold the open.
    if (!RegularFile::problem(path).isEmpty())
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return std::make_shared<TextFileSource>(std::move(file));
#else
    return nullptr;
#endif
}
