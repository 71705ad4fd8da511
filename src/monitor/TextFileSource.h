#pragma once

#include "TextByteSource.h"

#include <QMutex>

#include <memory>

class QFile;

// An open file read in pieces on demand, by the window that shows it and by
// a search on a worker alike: each read seeks and reads under a lock. The
// file stays open, so a log renamed or deleted meanwhile still reads as it was;
// replacement() tells when its path has come to name another file.
class TextFileSource : public TextByteSource {
public:
    // The file is open for reading.
    explicit TextFileSource(std::unique_ptr<QFile> file);
    ~TextFileSource() override;

    qint64 read(qint64 offset, char* into, qint64 length) const override;
    // The file's size now: it grows while a day's log is written.
    qint64 size() const;
    // The file its path names now, opened, when that is another one (a log
    // rotated, a file saved anew under the same name); null while the path
    // names this file, nothing, or what is no regular file.
    std::shared_ptr<TextFileSource> replacement() const;

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QFile> m_file;
};
