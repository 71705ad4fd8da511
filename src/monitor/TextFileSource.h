#pragma once

#include "TextByteSource.h"

#include <QMutex>

#include <memory>

class QFile;

// An open file read in pieces on demand, by the window that shows it and by
// a search on a worker alike: each read seeks and reads under a lock. The
// file stays open, so a log renamed or deleted meanwhile still reads as it was.
class TextFileSource : public TextByteSource {
public:
    // The file is open for reading.
    explicit TextFileSource(std::unique_ptr<QFile> file);
    ~TextFileSource() override;

    qint64 read(qint64 offset, char* into, qint64 length) const override;
    // The file's size now: it grows while a day's log is written.
    qint64 size() const;

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QFile> m_file;
};
