#include "TextFileLoad.h"

#include "TextFileReader.h"

#include <QFile>
#include <QThread>

TextFileLoad::TextFileLoad(std::unique_ptr<QFile> file, QObject* parent)
    : QObject(parent), m_file(std::move(file))
{
}

TextFileLoad::~TextFileLoad()
{
    if (m_reader) {
        m_reader->wait();
        delete m_reader;
    }
}

void TextFileLoad::start()
{
    // The file object is touched by the reader alone until it has ended.
    m_reader = QThread::create([this] {
        QByteArray text;
        m_ok = TextFileReader::readAll(*m_file, text);
        m_lines = TextLines::fromCrLfText(std::move(text));
        m_file->close();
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
