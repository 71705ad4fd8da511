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

// Where a file's row ends by the reading rule, and where the next begins.
struct RowEnd {
    qint64 next = -1; // -1: no row starts here (the text ended)
    qint64 characters = 0; // the row's, its break counting one
};

// The row starting at `rowStart`. `window` holds the file's bytes from
// rowStart to min(end, rowStart + rowWindow); past `end` the rule reads one
// added CR up to `scanEnd` (end + 1 when the last line has no end).
RowEnd fileRow(const char* window, qint64 rowStart, qint64 end, qint64 scanEnd)
{
    const auto at = [&](qint64 offset) { return offset < end ? window[offset - rowStart] : '\r'; };
    if (rowStart >= scanEnd)
        return {};
    // The first CR or LF among the next longestRowBytes + 1 bytes.
    const qint64 limit = std::min(scanEnd, rowStart + TextLines::longestRowBytes + 1);
    const qint64 realLimit = std::min(limit, end);
    const qint64 span = std::max<qint64>(0, realLimit - rowStart);
    const auto* lf = static_cast<const char*>(std::memchr(window, '\n', size_t(span)));
    const qint64 searchCr = lf ? lf - window : span;
    const auto* cr = static_cast<const char*>(std::memchr(window, '\r', size_t(searchCr)));
    qint64 breakAt = -1;
    if (cr)
        breakAt = rowStart + (cr - window);
    else if (lf)
        breakAt = rowStart + (lf - window);
    else if (limit > realLimit)
        breakAt = end; // the added CR
    if (breakAt >= 0 && at(breakAt) == '\n')
        return {breakAt + 1, breakAt - rowStart + 1};
    if (breakAt >= 0 && breakAt - rowStart < TextLines::longestRowBytes) {
        const bool crLf = breakAt + 1 < end && at(breakAt + 1) == '\n';
        return {breakAt + (crLf ? 2 : 1), breakAt - rowStart + 1};
    }
    if (rowStart + TextLines::longestRowBytes < scanEnd) {
        // Too long a row: cut it (its CR, if it comes right here, starts the next row).
        return {rowStart + TextLines::longestRowBytes, TextLines::longestRowBytes};
    }
    return {}; // cannot happen: the bytes end in a CR or CR LF
}

// Whether the file's last line has no end, so the rule adds a CR after it.
bool openAtEnd(const QByteArray& tail)
{
    if (tail.isEmpty())
        return false;
    const char last = tail.back();
    const char before = tail.size() > 1 ? tail.at(tail.size() - 2) : 0;
    return !(last == '\r' || (last == '\n' && before == '\r'));
}

// The last bytes indexed, kept to see whether the file was rewritten.
constexpr qint64 tailBytes = 16;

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
    lines.m_rowsPerMark = rowsPerMark;
    lines.m_file = std::make_shared<TextFileSource>(std::move(file));
    if (!lines.indexFileFrom(0, lines.m_file->size(), cancel))
        return false;
    lines.m_rowByte.squeeze();
    lines.m_rowPos.squeeze();
    return true;
}

int TextLines::followFile(qint64 maxBytes, QString* reread)
{
    if (!m_file)
        return -1;
    const QString changed = fileChanged();
    if (!changed.isEmpty()) {
        // Rows no longer in the file are not shown: all of it afresh.
        if (reread)
            *reread = changed;
        if (!indexFileFrom(0, std::min(m_file->size(), maxBytes), nullptr))
            indexFileFrom(0, 0, nullptr);
        return 0;
    }
    const qint64 size = m_file->size();
    if (size <= m_fileEnd)
        return -1;
    // Rows whose ending looked at the old end may end otherwise now: a last
    // line without an end goes on, a CR at the end gets its LF. They are
    // found again from the mark before them.
    const int row = rowOfByte(m_fileEnd - rowWindow) / m_rowsPerMark * m_rowsPerMark;
    if (!indexFileFrom(row, std::min(size, m_fileEnd + maxBytes), nullptr)) {
        // A read that failed: the text ends where the rows read so far end.
        indexFileFrom(row, m_rowByte.at(row / m_rowsPerMark), nullptr);
    }
    return row;
}

QString TextLines::fileChanged()
{
    if (std::shared_ptr<TextFileSource> other = m_file->replacement()) {
        m_file = std::move(other);
        return QStringLiteral("The file was replaced by another of its name: it is read again from its start.");
    }
    if (m_file->size() < m_fileEnd)
        return QStringLiteral("The file was cut short: it is read again from its start.");
    QByteArray tail(m_tail.size(), Qt::Uninitialized);
    if (m_file->read(m_fileEnd - tail.size(), tail.data(), tail.size()) != tail.size() || tail != m_tail)
        return QStringLiteral("The file was rewritten: it is read again from its start.");
    return {};
}

void TextLines::rememberTail()
{
    m_tail.resize(std::min(tailBytes, m_fileEnd));
    if (m_file->read(m_fileEnd - m_tail.size(), m_tail.data(), m_tail.size()) != m_tail.size())
        m_tail.clear();
}

void TextLines::forgetBlocks() const
{
    for (Block& block : m_blocks)
        block.mark = -1;
}

void TextLines::rowFound(qsizetype byte, qsizetype position)
{
    if (m_rowCount++ % m_rowsPerMark == 0) {
        m_rowByte.append(byte);
        m_rowPos.append(position);
    }
}

bool TextLines::indexFileFrom(int row, qint64 end, const std::atomic_bool* cancel)
{
    // The rule on the file's bytes with one CR added after a last line that
    // has no end: offsets up to `end` are the file's, the added CR takes none.
    // `row` is one the index marks.
    m_rowByte.resize(row / m_rowsPerMark + 1);
    m_rowPos.resize(row / m_rowsPerMark + 1);
    m_rowCount = row + 1;
    m_fileEnd = end;
    m_blockStart = -1;
    forgetBlocks();
    rememberTail();
    if (m_tail.size() < std::min(tailBytes, end))
        return false;
    const qint64 scanEnd = end + (openAtEnd(m_tail) ? 1 : 0);

    qint64 rowStart = m_rowByte.last();
    qsizetype position = m_rowPos.last();
    QByteArray buffer;
    qint64 bufferStart = rowStart;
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
        const RowEnd found = fileRow(buffer.constData() + (rowStart - bufferStart), rowStart, end, scanEnd);
        if (found.next < 0)
            break;
        position += found.characters;
        rowFound(std::min(found.next, end), position);
        rowStart = found.next;
    }
    return true;
}

const TextLines::Block& TextLines::rowsOfMark(int mark) const
{
    for (const Block& known : m_blocks)
        if (known.mark == mark)
            return known;
    Block& found = m_blocks[size_t(m_nextBlock)];
    m_nextBlock = (m_nextBlock + 1) % int(m_blocks.size());
    found.mark = mark;
    found.rowByte = {m_rowByte.at(mark)};
    found.rowPos = {m_rowPos.at(mark)};
    const int rows = std::min(m_rowsPerMark, m_rowCount - mark * m_rowsPerMark);
    // The block's bytes and the window of its last row.
    const qint64 from = m_rowByte.at(mark);
    const qint64 next = mark + 1 < m_rowByte.size() ? m_rowByte.at(mark + 1) : m_fileEnd;
    const qint64 to = std::min<qint64>(m_fileEnd, next + rowWindow);
    QByteArray bytes(std::max<qint64>(0, to - from), Qt::Uninitialized);
    const qint64 got = m_file->read(from, bytes.data(), bytes.size());
    // A file cut short since it was indexed: what is gone reads as blanks.
    std::fill(bytes.begin() + std::max<qint64>(0, got), bytes.end(), ' ');
    const qint64 scanEnd = m_fileEnd + (openAtEnd(m_tail) ? 1 : 0);
    qint64 rowStart = from;
    qsizetype position = found.rowPos.last();
    for (int row = 1; row < rows; ++row) {
        const RowEnd end = fileRow(bytes.constData() + (rowStart - from), rowStart, m_fileEnd, scanEnd);
        if (end.next < 0)
            break; // cannot happen: the index counted these rows
        position += end.characters;
        found.rowByte.append(std::min(end.next, m_fileEnd));
        found.rowPos.append(position);
        rowStart = end.next;
    }
    // Never fewer rows than counted.
    while (found.rowByte.size() < rows) {
        found.rowByte.append(found.rowByte.last());
        found.rowPos.append(found.rowPos.last());
    }
    return found;
}

qsizetype TextLines::rowByte(int row) const
{
    if (row % m_rowsPerMark == 0)
        return m_rowByte.at(row / m_rowsPerMark);
    return rowsOfMark(row / m_rowsPerMark).rowByte.at(row % m_rowsPerMark);
}

qsizetype TextLines::rowPos(int row) const
{
    if (row % m_rowsPerMark == 0)
        return m_rowPos.at(row / m_rowsPerMark);
    return rowsOfMark(row / m_rowsPerMark).rowPos.at(row % m_rowsPerMark);
}

int TextLines::rowOfByte(qsizetype byte) const
{
    // The last row starting at or before the byte.
    const auto mark = std::upper_bound(m_rowByte.cbegin(), m_rowByte.cend(), byte);
    const int index = std::max(0, int(mark - m_rowByte.cbegin()) - 1);
    if (m_rowsPerMark == 1)
        return index;
    const Block& rows = rowsOfMark(index);
    const auto it = std::upper_bound(rows.rowByte.cbegin(), rows.rowByte.cend(), byte);
    return index * m_rowsPerMark + std::max(0, int(it - rows.rowByte.cbegin()) - 1);
}

qsizetype TextLines::indexBytes() const
{
    qsizetype bytes = (m_rowByte.capacity() + m_rowPos.capacity()) * qsizetype(sizeof(qsizetype));
    for (const Block& block : m_blocks)
        bytes += (block.rowByte.capacity() + block.rowPos.capacity()) * qsizetype(sizeof(qsizetype));
    return bytes + m_block.capacity() + m_tail.capacity();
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
    m_rowCount = int(m_rowByte.size());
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
    const qsizetype bytes = rowByte(line + 1) - rowByte(line);
    const qsizetype characters = rowPos(line + 1) - rowPos(line);
    // Equal counts: a break of one byte, or a row cut for length.
    if (bytes != characters || bytes != longestRowBytes)
        return true;
    const char last = storedAt(rowByte(line + 1) - 1);
    return last == '\n' || (m_file && last == '\r');
}

qsizetype TextLines::contentEndByte(int line) const
{
    if (line + 1 >= lineCount())
        return storedSize();
    const qsizetype next = rowByte(line + 1);
    const qsizetype bytes = next - rowByte(line);
    const qsizetype characters = rowPos(line + 1) - rowPos(line);
    if (characters == bytes - 1)
        return next - 2; // CR LF
    if (characters == bytes + 1)
        return next; // the end added after a file's last line
    return endsInBreak(line) ? next - 1 : next;
}

QByteArray TextLines::lineBytes(int line) const
{
    const qsizetype start = rowByte(line);
    return stored(start, contentEndByte(line) - start);
}

int TextLines::lineOfPosition(qsizetype position) const
{
    // The last row starting at or before the position.
    const auto mark = std::upper_bound(m_rowPos.cbegin(), m_rowPos.cend(), position);
    const int index = std::max(0, int(mark - m_rowPos.cbegin()) - 1);
    if (m_rowsPerMark == 1)
        return index;
    const Block& rows = rowsOfMark(index);
    const auto it = std::upper_bound(rows.rowPos.cbegin(), rows.rowPos.cend(), position);
    return index * m_rowsPerMark + std::max(0, int(it - rows.rowPos.cbegin()) - 1);
}

qsizetype TextLines::byteOfPosition(qsizetype position) const
{
    const int line = lineOfPosition(position);
    return rowByte(line) + std::min(position - rowPos(line), lineLength(line));
}

qsizetype TextLines::positionOfByte(qsizetype byte) const
{
    // The last row starting at or before the byte; a byte of a break counts as its end.
    const int line = rowOfByte(byte);
    return rowPos(line) + std::min(byte - rowByte(line), lineLength(line));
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
    const qsizetype firstByte = rowByte(firstLine);
    const QByteArray bytes =
        m_file ? stored(firstByte, byteOfPosition(to) - firstByte)
               : QByteArray::fromRawData(m_bytes.constData() + firstByte, m_bytes.size() - firstByte);
    for (int line = firstLine; line < lineCount() && rowPos(line) < to; ++line) {
        const qsizetype start = rowPos(line);
        const qsizetype end = start + lineLength(line);
        const qsizetype a = std::max(from, start), b = std::min(to, end);
        if (b > a)
            result += QLatin1String(bytes.constData() + (rowByte(line) - firstByte) + (a - start),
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
