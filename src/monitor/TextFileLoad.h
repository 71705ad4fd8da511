#pragma once

#include "TextLines.h"

#include <QObject>

#include <memory>

class QFile;
class QThread;

// Indexes one opened file's lines by the file window's reading rule on a
// worker thread, so that a large log file does not hold up the window's
// thread; the window takes the index and reads the text on demand.
// finished() comes on the thread that created the load; a load destroyed
// before that stops its reader and waits for it.
class TextFileLoad : public QObject {
    Q_OBJECT
public:
    // The file is open for reading.
    explicit TextFileLoad(std::unique_ptr<QFile> file, QObject* parent = nullptr);
    ~TextFileLoad() override;

    void start();

    // After finished(): false when a read failed.
    bool ok() const { return m_ok; }
    TextLines takeLines() { return std::move(m_lines); }

signals:
    void finished();

private:
    void onReaderDone();

    std::unique_ptr<QFile> m_file;
    QThread* m_reader = nullptr;
    std::atomic_bool m_cancel{false};
    // Written by the reader only, read here only after it has ended.
    bool m_ok = false;
    TextLines m_lines;
};
