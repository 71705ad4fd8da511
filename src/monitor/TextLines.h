#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The text of a text window as bytes (Latin-1, one character per byte),
// indexed by rows. A line break between lines is stored as CR LF; a lone LF
// is kept as it came. Both are one character, "\n" in the text as callers
// see it, and both end a row. A row also ends after longestRowBytes bytes
// without a break, so that no row is too long to lay out and scroll through.
// The last row has no break (after a break it is the empty row the caret
// sits on).
//
// Appending is amortised O(1); the text costs its own size plus two offsets
// per row. QtCore only, so a file loader can build it on a worker thread.
class TextLines {
public:
    static constexpr qsizetype longestRowBytes = 1024;

    TextLines();

    // Takes text made of lines each ending in CR LF (the file reading rule's
    // output); a trailing part without CR LF stays an open last row.
    static TextLines fromCrLfText(QByteArray text);

    // Appends the bytes and a line break at the very end.
    void appendLine(const QByteArray& line);

    // Rows, the last one included.
    int lineCount() const { return int(m_rowByte.size()); }
    // Characters, each line break counting one.
    qsizetype length() const { return m_rowPos.last() + lineLength(lineCount() - 1); }
    // A row's characters, without its break.
    qsizetype lineLength(int line) const { return contentEndByte(line) - m_rowByte.at(line); }
    // A row ends in a line break (the last row and a row cut for length do not).
    bool endsInBreak(int line) const;
    QByteArray lineBytes(int line) const;
    QString lineText(int line) const { return QString::fromLatin1(lineBytes(line)); }

    qsizetype lineStartPosition(int line) const { return m_rowPos.at(line); }
    int lineOfPosition(qsizetype position) const;
    qsizetype positionOf(int line, qsizetype column) const { return m_rowPos.at(line) + column; }

    // Text of [from, to) with "\n" for each line break; positions are clamped.
    QString text(qsizetype from, qsizetype to) const;
    QString toPlainText() const { return text(0, length()); }

    // Removes [from, to); O(size).
    void remove(qsizetype from, qsizetype to);
    // Inserts text at a position: "\r\n", "\r", "\n" and U+2029 end lines;
    // characters beyond Latin-1 become '?'. Returns the number of characters
    // inserted. O(size).
    qsizetype insert(qsizetype position, const QString& text);

    // The bytes as stored.
    const QByteArray& bytes() const { return m_bytes; }

private:
    qsizetype contentEndByte(int line) const;
    qsizetype byteOf(qsizetype position) const;
    // Drops the rows after `row` and finds them again from its start.
    void reindexFrom(int row);

    QByteArray m_bytes;
    // First byte and first character position of each row; never empty.
    QList<qsizetype> m_rowByte;
    QList<qsizetype> m_rowPos;
};
