#include "TextLines.h"

#include <algorithm>
#include <cstring>

TextLines::TextLines() : m_rowByte{0}, m_rowPos{0} {}

TextLines TextLines::fromCrLfText(QByteArray text)
{
    TextLines lines;
    lines.m_bytes = std::move(text);
    lines.reindexFrom(0);
    return lines;
}

void TextLines::appendLine(const QByteArray& line)
{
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

bool TextLines::endsInBreak(int line) const
{
    if (line + 1 >= lineCount())
        return false;
    const qsizetype bytes = m_rowByte.at(line + 1) - m_rowByte.at(line);
    const qsizetype characters = m_rowPos.at(line + 1) - m_rowPos.at(line);
    return bytes != characters || m_bytes.at(m_rowByte.at(line + 1) - 1) == '\n';
}

qsizetype TextLines::contentEndByte(int line) const
{
    if (line + 1 >= lineCount())
        return m_bytes.size();
    const qsizetype next = m_rowByte.at(line + 1);
    const qsizetype bytes = next - m_rowByte.at(line);
    const qsizetype characters = m_rowPos.at(line + 1) - m_rowPos.at(line);
    if (bytes == characters + 1)
        return next - 2; // CR LF
    return m_bytes.at(next - 1) == '\n' ? next - 1 : next;
}

QByteArray TextLines::lineBytes(int line) const
{
    const qsizetype start = m_rowByte.at(line);
    return m_bytes.mid(start, contentEndByte(line) - start);
}

int TextLines::lineOfPosition(qsizetype position) const
{
    // The last row starting at or before the position.
    const auto it = std::upper_bound(m_rowPos.cbegin(), m_rowPos.cend(), position);
    return std::max(0, int(it - m_rowPos.cbegin()) - 1);
}

qsizetype TextLines::byteOf(qsizetype position) const
{
    const int line = lineOfPosition(position);
    return m_rowByte.at(line) + std::min(position - m_rowPos.at(line), lineLength(line));
}

QString TextLines::text(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    QString result;
    result.reserve(to - from);
    for (int line = lineOfPosition(from); line < lineCount() && m_rowPos.at(line) < to; ++line) {
        const qsizetype start = m_rowPos.at(line);
        const qsizetype end = start + lineLength(line);
        const qsizetype a = std::max(from, start), b = std::min(to, end);
        if (b > a)
            result += QLatin1String(m_bytes.constData() + m_rowByte.at(line) + (a - start), b - a);
        if (endsInBreak(line) && from <= end && to > end)
            result += QLatin1Char('\n');
    }
    return result;
}

void TextLines::remove(qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    if (from == to)
        return;
    const int firstLine = lineOfPosition(from);
    const qsizetype fromByte = byteOf(from);
    const qsizetype toByte = byteOf(to);
    m_bytes.remove(fromByte, toByte - fromByte);
    reindexFrom(firstLine);
}

qsizetype TextLines::insert(qsizetype position, const QString& text)
{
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
    m_bytes.insert(byteOf(position), bytes);
    reindexFrom(line);
    return characters;
}
