#include "TextLines.h"

#include "TextByteSource.h"
#include "TextFileReader.h"
#include "TextFileSource.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 blockBytes = 64 * 1024;
// Bytes a row's ending depends on: its longest content, a CR and the LF after it.
constexpr qint64 rowWindow = TextLines::longestRowBytes + 2;

// A copy of bytes in memory for a reader on another thread.
class BytesCopy : public TextByteSource {
public:
    explicit BytesCopy(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 read(qint64 offset, char* into, qint64 length) const override
    {
        if (offset < 0 || offset > m_bytes.size())
            return -1;
        const qint64 count = std::min(length, m_bytes.size() - offset);
        std::memcpy(into, m_bytes.constData() + offset, size_t(count));
        return count;
    }

private:
    const QByteArray m_bytes;
};

} // namespace

TextLines::TextLines() : m_rowByte{0}, m_rowPos{0} {}

TextLines TextLines::fromCrLfText(QByteArray text)
{
    TextLines lines;
    lines.m_bytes = std::move(text);
    lines.reindexFrom(0);
    return lines;
}

bool TextLines::indexFile(std::unique_ptr<QFile> file, TextLines& lines, const std::atomic_bool* cancel)
{
    lines = TextLines();
    lines.m_file = std::make_shared<TextFileSource>(std::move(file));
    if (!lines.indexFileFrom(0, lines.m_file->size(), cancel))
        return false;
    lines.m_rowByte.squeeze();
    lines.m_rowPos.squeeze();
    return true;
}

int TextLines::followFile(qint64 maxBytes)
{
    if (!m_file)
        return -1;
    const qint64 size = m_file->size();
    if (size <= m_fileEnd)
        return -1;
    // Rows whose ending looked at the old end may end otherwise now: a last
    // line without an end goes on, a CR at the end gets its LF.
    const auto first = std::upper_bound(m_rowByte.cbegin(), m_rowByte.cend(), m_fileEnd - rowWindow);
    const int row = std::max(0, int(first - m_rowByte.cbegin()) - 1);
    if (!indexFileFrom(row, std::min(size, m_fileEnd + maxBytes), nullptr)) {
        // A read that failed: the text ends where the rows read so far end.
        m_rowByte.resize(row + 1);
        m_rowPos.resize(row + 1);
        m_fileEnd = m_rowByte.last();
    }
    return row;
}

bool TextLines::indexFileFrom(int row, qint64 end, const std::atomic_bool* cancel)
{
    // The rule on the file's bytes with one CR added after a last line that
    // has no end: offsets up to `end` are the file's, the added CR takes none.
    m_rowByte.resize(row + 1);
    m_rowPos.resize(row + 1);
    m_fileEnd = end;
    m_blockStart = -1;
    bool openAtEnd = false;
    if (end > 0) {
        char tail[2] = {0, 0};
        const qint64 want = std::min<qint64>(2, end);
        if (m_file->read(end - want, tail + 2 - want, want) != want)
            return false;
        openAtEnd = !(tail[1] == '\r' || (tail[1] == '\n' && tail[0] == '\r'));
    }
    const qint64 scanEnd = end + (openAtEnd ? 1 : 0);

    qint64 rowStart = m_rowByte.last();
    qsizetype position = m_rowPos.last();
    QByteArray buffer;
    qint64 bufferStart = rowStart;
    const auto at = [&](qint64 offset) {
        return offset < end ? buffer.at(offset - bufferStart) : '\r';
    };
    while (rowStart < scanEnd) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        // Have the row's window in the buffer: the rest of it and a block more.
        const qint64 windowEnd = std::min(end, rowStart + rowWindow);
        if (bufferStart + buffer.size() < windowEnd) {
            buffer.remove(0, rowStart - bufferStart);
            bufferStart = rowStart;
            const qint64 have = buffer.size();
            const qint64 want = std::min(end - rowStart, qint64(1) << 20) - have;
            buffer.resize(have + want);
            if (m_file->read(rowStart + have, buffer.data() + have, want) != want)
                return false;
        }
        // The first CR or LF among the next longestRowBytes + 1 bytes.
        const qint64 limit = std::min(scanEnd, rowStart + longestRowBytes + 1);
        const qint64 realLimit = std::min(limit, end);
        const char* from = buffer.constData() + (rowStart - bufferStart);
        const qint64 span = realLimit - rowStart;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(span)));
        const qint64 searchCr = lf ? lf - from : span;
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(searchCr)));
        qint64 breakAt = -1;
        if (cr)
            breakAt = rowStart + (cr - from);
        else if (lf)
            breakAt = rowStart + (lf - from);
        else if (limit > realLimit)
            breakAt = end; // the added CR
        qint64 next;
        if (breakAt >= 0 && at(breakAt) == '\n') {
            next = breakAt + 1;
            position += breakAt - rowStart + 1;
        } else if (breakAt >= 0 && breakAt - rowStart < longestRowBytes) {
            const bool crLf = breakAt + 1 < end && at(breakAt + 1) == '\n';
            next = breakAt + (crLf ? 2 : 1);
            position += breakAt - rowStart + 1;
        } else if (rowStart + longestRowBytes < scanEnd) {
            // Too long a row: cut it (its CR, if it comes right here, starts the next row).
            next = rowStart + longestRowBytes;
            position += longestRowBytes;
        } else {
            break; // cannot happen: the bytes end in a CR or CR LF
        }
        m_rowByte.append(std::min(next, end));
        m_rowPos.append(position);
        rowStart = next;
    }
    return true;
}

void TextLines::appendLine(const QByteArray& line)
{
    if (m_file)
        takeIntoMemory();
    m_bytes.append(line);
    m_bytes.append("\r\n", 2);
    reindexFrom(lineCount() - 1);
}

void TextLines::reindexFrom(int row)
{
    m_rowByte.resize(row + 1);
    m_rowPos.resize(row + 1);
    const char* const data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    qsizetype rowStart = m_rowByte.last();
    qsizetype position = m_rowPos.last();
    while (rowStart < size) {
        const qsizetype limit = std::min(size, rowStart + longestRowBytes);
        // One byte further: the LF of a CR LF or a lone LF there still ends this row.
        const qsizetype searchEnd = std::min(size, limit + 1);
        const auto* lf = static_cast<const char*>(
            std::memchr(data + rowStart, '\n', size_t(searchEnd - rowStart)));
        qsizetype next;
        if (lf) {
            const qsizetype at = lf - data;
            const bool crLf = at > rowStart && data[at - 1] == '\r';
            position += (crLf ? at - 1 : at) - rowStart + 1;
            next = at + 1;
        } else if (limit < size) {
            // Too long a row: cut it (no CR LF can be split here, its LF was looked for).
            next = limit;
            position += next - rowStart;
        } else {
            break;
        }
        m_rowByte.append(next);
        m_rowPos.append(position);
        rowStart = next;
    }
}

qsizetype TextLines::storedSize() const
{
    return m_file ? m_fileEnd : m_bytes.size();
}

QByteArray TextLines::stored(qsizetype from, qsizetype length) const
{
    if (!m_file)
        return m_bytes.mid(from, length);
    if (length <= 0)
        return {};
    if (length > blockBytes) {
        // A long piece (a copy of much text) goes past the cache.
        QByteArray piece(length, Qt::Uninitialized);
        const qint64 got = m_file->read(from, piece.data(), length);
        std::fill(piece.begin() + std::max<qint64>(0, got), piece.end(), ' ');
        return piece;
    }
    if (m_blockStart < 0 || from < m_blockStart || from + length > m_blockStart + m_block.size()) {
        m_blockStart = std::max<qint64>(0, std::min<qint64>(from & ~qint64(4095), m_fileEnd - blockBytes));
        if (from + length > m_blockStart + blockBytes)
            m_blockStart = from;
        m_block.resize(std::min<qint64>(blockBytes, m_fileEnd - m_blockStart));
        const qint64 got = m_file->read(m_blockStart, m_block.data(), m_block.size());
        // A file cut short since it was indexed: what is gone reads as blanks.
        std::fill(m_block.begin() + std::max<qint64>(0, got), m_block.end(), ' ');
    }
    return m_block.mid(from - m_blockStart, length);
}

char TextLines::storedAt(qsizetype at) const
{
    return m_file ? stored(at, 1).at(0) : m_bytes.at(at);
}

bool TextLines::endsInBreak(int line) const
{
    if (line + 1 >= lineCount())
        return false;
    const qsizetype bytes = m_rowByte.at(line + 1) - m_rowByte.at(line);
    const qsizetype characters = m_rowPos.at(line + 1) - m_rowPos.at(line);
    // Equal counts: a break of one byte, or a row cut for length.
    if (bytes != characters || bytes != longestRowBytes)
        return true;
    const char last = storedAt(m_rowByte.at(line + 1) - 1);
    return last == '\n' || (m_file && last == '\r');
}

qsizetype TextLines::contentEndByte(int line) const
{
    if (line + 1 >= lineCount())
        return storedSize();
    const qsizetype next = m_rowByte.at(line + 1);
    const qsizetype bytes = next - m_rowByte.at(line);
    const qsizetype characters = m_rowPos.at(line + 1) - m_rowPos.at(line);
    if (characters == bytes - 1)
        return next - 2; // CR LF
    if (characters == bytes + 1)
        return next; // the end added after a file's last line
    return endsInBreak(line) ? next - 1 : next;
}

QByteArray TextLines::lineBytes(int line) const
{
    const qsizetype start = m_rowByte.at(line);
    return stored(start, contentEndByte(line) - start);
}

int TextLines::lineOfPosition(qsizetype position) const
{
    // The last row starting at or before the position.
    const auto it = std::upper_bound(m_rowPos.cbegin(), m_rowPos.cend(), position);
    return std::max(0, int(it - m_rowPos.cbegin()) - 1);
}

qsizetype TextLines::byteOfPosition(qsizetype position) const
{
    const int line = lineOfPosition(position);
    return m_rowByte.at(line) + std::min(position - m_rowPos.at(line), lineLength(line));
}

qsizetype TextLines::positionOfByte(qsizetype byte) const
{
    // The last row starting at or before the byte; a byte of a break counts as its end.
    const auto it = std::upper_bound(m_rowByte.cbegin(), m_rowByte.cend(), byte);
    const int line = std::max(0, int(it - m_rowByte.cbegin()) - 1);
    return m_rowPos.at(line) + std::min(byte - m_rowByte.at(line), lineLength(line));
}

std::shared_ptr<const TextByteSource> TextLines::byteSource() const
{
    if (m_file)
        return m_file;
    return std::make_shared<BytesCopy>(m_bytes);
}

QString TextLines::text(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    QString result;
    result.reserve(to - from);
    const int firstLine = lineOfPosition(from);
    // The bytes of the rows concerned, in one piece.
    const qsizetype firstByte = m_rowByte.at(firstLine);
    const QByteArray bytes =
        m_file ? stored(firstByte, byteOfPosition(to) - firstByte)
               : QByteArray::fromRawData(m_bytes.constData() + firstByte, m_bytes.size() - firstByte);
    for (int line = firstLine; line < lineCount() && m_rowPos.at(line) < to; ++line) {
        const qsizetype start = m_rowPos.at(line);
        const qsizetype end = start + lineLength(line);
        const qsizetype a = std::max(from, start), b = std::min(to, end);
        if (b > a)
            result += QLatin1String(bytes.constData() + (m_rowByte.at(line) - firstByte) + (a - start),
                                    b - a);
        if (endsInBreak(line) && from <= end && to > end)
            result += QLatin1Char('\n');
    }
    return result;
}

void TextLines::takeIntoMemory()
{
    // Read by the rule, the file's text has the same rows and characters.
    TextFileReader reader;
    reader.reserve(m_fileEnd + 2);
    QByteArray block(std::min<qint64>(m_fileEnd, qint64(1) << 20), Qt::Uninitialized);
    for (qint64 offset = 0; offset < m_fileEnd; offset += block.size()) {
        const qint64 want = std::min<qint64>(block.size(), m_fileEnd - offset);
        qint64 got = m_file->read(offset, block.data(), want);
        if (got < want) // cut short since: blanks, as shown
            std::fill(block.begin() + std::max<qint64>(0, got), block.begin() + want, ' ');
        reader.feed(block.constData(), want);
    }
    *this = fromCrLfText(reader.finish());
}

void TextLines::remove(qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    if (from == to)
        return;
    if (m_file)
        takeIntoMemory();
    const int firstLine = lineOfPosition(from);
    const qsizetype fromByte = byteOfPosition(from);
    const qsizetype toByte = byteOfPosition(to);
    m_bytes.remove(fromByte, toByte - fromByte);
    reindexFrom(firstLine);
}

qsizetype TextLines::insert(qsizetype position, const QString& text)
{
    if (m_file)
        takeIntoMemory();
    position = std::clamp<qsizetype>(position, 0, length());
    const int line = lineOfPosition(position);
    QByteArray bytes;
    bytes.reserve(text.size() + 16);
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            bytes.append("\r\n", 2);
        } else {
            bytes.append(c.unicode() < 256 ? char(c.unicode()) : '?');
        }
        ++characters;
    }
    m_bytes.insert(byteOfPosition(position), bytes);
    reindexFrom(line);
    return characters;
}
