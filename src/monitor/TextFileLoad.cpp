#include "TextFileLoad.h"

#include <QFile>
#include <QThread>

TextFileLoad::TextFileLoad(std::unique_ptr<QFile> file, QObject* parent)
    : QObject(parent), m_file(std::move(file))
{
}

TextFileLoad::~TextFileLoad()
{
    if (m_reader) {
        m_cancel = true;
        m_reader->wait();
        delete m_reader;
    }
}

void TextFileLoad::start()
{
    // The file object is touched by the reader alone until it has ended.
    m_reader = QThread::create([this] {
        // The file goes into the lines, which read it on demand from then on.
        m_ok = TextLines::indexFile(std::move(m_file), m_lines, &m_cancel);
    });
    connect(m_reader, &QThread::finished, this, &TextFileLoad::onReaderDone, Qt::QueuedConnection);
    // The UI thread polls the bus; where priorities count, the reader yields to it.
    m_reader->start(QThread::LowPriority);
}

void TextFileLoad::onReaderDone()
{
    m_reader->wait();
    delete m_reader;
    m_reader = nullptr;
    emit finished();
}
