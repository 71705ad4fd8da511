#include "TextFileSource.h"

#include <QFile>
#include <QMutexLocker>

TextFileSource::TextFileSource(std::unique_ptr<QFile> file) : m_file(std::move(file)) {}

TextFileSource::~TextFileSource() = default;

qint64 TextFileSource::read(qint64 offset, char* into, qint64 length) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_file->seek(offset))
        return -1;
    qint64 done = 0;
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
