/*
 * Turns text into the file window's line form as it streams in: feed() copies each run up to a CR,
 * writes CR LF in its place and skips an LF right after it, and finish() closes an open last line.
 * linesWithCrLf() and readAll() both drive the same feed-then-finish order. m_crJustEnded carries
 * a CR at a block's end into the next feed() call.
 */
#include "TextFileReader.h"

#include <QIODevice>

#include <cstring>

QByteArray TextFileReader::linesWithCrLf(const QByteArray& content)
{
    TextFileReader reader;
    // The two extra bytes leave room for the CR LF that finish() may add.
    reader.reserve(content.size() + 2);
    reader.feed(content.constData(), content.size());
    return reader.finish();
}

bool TextFileReader::readAll(QIODevice& device, QByteArray& text)
{
    static constexpr qint64 blockSize = 1 << 20;
    TextFileReader reader;
    // A sequential device has no size known in advance, so nothing is reserved.
    if (!device.isSequential())
        reader.reserve(device.size() + 2);
    QByteArray block(blockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(block.data(), blockSize);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        reader.feed(block.constData(), got);
    }
    text = reader.finish();
    return true;
}

void TextFileReader::feed(const char* data, qsizetype size)
{
    const char* p = data;
    const char* const end = data + size;
    // Example: blocks "a\r" then "\nb" give "a\r\n", the LF skipped here, then "b", and finish()
    // adds "\r\n". An empty block leaves the flag set.
    if (m_crJustEnded && p < end) {
        m_crJustEnded = false;
        if (*p == '\n')
            ++p; // the LF of a CR LF split between two blocks
    }
    while (p < end) {
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
        if (!cr) {
            m_text.append(p, end - p);
            m_lineOpen = true;
            return;
        }
        // CR LF and a lone CR end the line alike; both come out as CR LF.
        m_text.append(p, cr - p);
        m_text.append("\r\n", 2);
        m_lineOpen = false;
        p = cr + 1;
        if (p == end)
            m_crJustEnded = true;
        else if (*p == '\n')
            ++p;
    }
}

QByteArray TextFileReader::finish()
{
    if (m_lineOpen)
        m_text.append("\r\n", 2);
    m_lineOpen = false;
    m_crJustEnded = false;
    return std::move(m_text);
}
