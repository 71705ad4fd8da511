#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QFile;
class TextByteSource;
class TextFileSource;

// The text of a text window, indexed by rows, one character per byte
// (Latin-1). The bytes are kept in memory (a unit window's lines) or stay in
// a file that is read on demand (a file window): then only the index is
// kept, about 16 bytes a row, and the text of the rows on screen is read as
// they are drawn.
//
// In memory a line break between lines is stored as CR LF; a lone LF is kept
// as it came. In a file the reading rule of a file window holds: a line ends
// at CR LF or at a lone CR, a lone LF stays inside its line, and a last line
// without an end is still a line. Either way every line break is one
// character, "\n" in the text as callers see it, and a lone LF reads as "\n"
// too and ends a row on screen. A row also ends after longestRowBytes bytes
// without a break, so that no row is too long to lay out and scroll through.
// The last row has no break (after a break it is the empty row the caret
// sits on). A file's rows and characters are those of its text read by the
// rule into memory, so a window shows a file the same either way.
//
// Appending is amortised O(1); editing a file's text first reads the whole
// file into memory. QtCore only, so a file loader can build it on a worker
// thread; after that one thread owns it.
class TextLines {
public:
    static constexpr qsizetype longestRowBytes = 1024;

    TextLines();

    // Takes text made of lines each ending in CR LF (the file reading rule's
    // output); a trailing part without CR LF stays an open last row.
    static TextLines fromCrLfText(QByteArray text);
    // Indexes an open file to its end without keeping its text. False when
    // a read fails or `cancel` was set.
    static bool indexFile(std::unique_ptr<QFile> file, TextLines& lines,
                          const std::atomic_bool* cancel = nullptr);

    // The text is a file's, read on demand (no edit has taken it into memory).
    bool isFileBacked() const { return m_file != nullptr; }
    // Takes in what was appended to the file since it was indexed, at most
    // `maxBytes` of it at a time. The first row that changed, or -1 when
    // nothing did (no growth, the text in memory, or a file that shrank: its
    // rows stay as they were indexed).
    int followFile(qint64 maxBytes);

    // Appends the bytes and a line break at the very end (in memory).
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

    // The stored bytes: those in memory, or the file's indexed part. A
    // search looks through them (a line break is never inside a row's bytes)
    // and maps what it finds back to a character position.
    qsizetype storedSize() const;
    qsizetype byteOfPosition(qsizetype position) const;
    qsizetype positionOfByte(qsizetype byte) const;
    // The stored bytes for a reader on another thread: the file itself, or a
    // copy of the bytes in memory (shared until either side changes).
    std::shared_ptr<const TextByteSource> byteSource() const;

    // The bytes in memory (empty while the text is a file's).
    const QByteArray& bytes() const { return m_bytes; }

private:
    qsizetype contentEndByte(int line) const;
    // The stored bytes [from, from + length): fewer bytes read from a file
    // that has shrunk come back as blanks, so rows keep their indexed length.
    QByteArray stored(qsizetype from, qsizetype length) const;
    char storedAt(qsizetype at) const;
    // Drops the rows after `row` and finds them again from its start.
    void reindexFrom(int row);
    bool indexFileFrom(int row, qint64 end, const std::atomic_bool* cancel);
    // Reads the file by the reading rule into memory, positions unchanged.
    void takeIntoMemory();

    QByteArray m_bytes;
    // First byte and first character position of each row; never empty.
    QList<qsizetype> m_rowByte;
    QList<qsizetype> m_rowPos;

    // The file behind the text and how much of it is indexed.
    std::shared_ptr<TextFileSource> m_file;
    qint64 m_fileEnd = 0;
    // The last piece of the file read, for the rows on screen.
    mutable QByteArray m_block;
    mutable qint64 m_blockStart = -1;
};
