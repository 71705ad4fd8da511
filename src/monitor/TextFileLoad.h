#pragma once

#include "TextLines.h"

#include <QObject>

#include <memory>

class QFile;
class QThread;

// Reads one opened file by the file window's reading rule on a worker thread
// and splits it into lines there, so that a large log file does not hold up
// the poll cycle and the window takes the lines as they are. finished() comes
// on the thread that created the load; a load destroyed before that waits
// for its reader.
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
    // Written by the reader only, read here only after it has ended.
    bool m_ok = false;
    TextLines m_lines;
};
