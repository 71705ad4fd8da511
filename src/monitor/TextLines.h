#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <memory>

class QFile;
class TextByteSource;
class TextFileSource;

// The text of a text window, indexed by rows, one character per byte
// (Latin-1). The bytes are kept in memory (a unit window's lines, indexed at
// every row) or stay in a file that is read on demand (a file window): then
// only a sparse index is kept, the start of every rowsPerMark-th row (16
// bytes for 256 rows, so well under a tenth of the file however short its
// lines), and the rows between two marks are found again by reading that
// block when they are needed, as the text on screen is read as it is drawn.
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
    // A file's index keeps the start of every rowsPerMark-th row.
    static constexpr int rowsPerMark = 256;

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
    // nothing did (no growth, or the text in memory). A file that is no
    // longer what was indexed (cut short, rewritten, or its path now names
    // another file, as a rotated log's does) is read again from its start:
    // then 0, and `reread` says what happened to it. A file deleted is
    // followed no further; its rows stay.
    int followFile(qint64 maxBytes, QString* reread = nullptr);
    // The memory the index takes, in bytes: what a file's rows cost.
    qsizetype indexBytes() const;

    // Appends the bytes and a line break at the very end (in memory).
    void appendLine(const QByteArray& line);

    // Rows, the last one included.
    int lineCount() const { return m_rowCount; }
    // Characters, each line break counting one.
    qsizetype length() const { return rowPos(lineCount() - 1) + lineLength(lineCount() - 1); }
    // A row's characters, without its break.
    qsizetype lineLength(int line) const { return contentEndByte(line) - rowByte(line); }
    // A row ends in a line break (the last row and a row cut for length do not).
    bool endsInBreak(int line) const;
    QByteArray lineBytes(int line) const;
    QString lineText(int line) const { return QString::fromLatin1(lineBytes(line)); }

    qsizetype lineStartPosition(int line) const { return rowPos(line); }
    int lineOfPosition(qsizetype position) const;
    qsizetype positionOf(int line, qsizetype column) const { return rowPos(line) + column; }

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
    // The rows between two marks of a file's index, found again.
    struct Block {
        int mark = -1;
        QList<qsizetype> rowByte;
        QList<qsizetype> rowPos;
    };

    // First byte and first character position of a row.
    qsizetype rowByte(int row) const;
    qsizetype rowPos(int row) const;
    const Block& rowsOfMark(int mark) const;
    // The row starting at or before a byte / a character position.
    int rowOfByte(qsizetype byte) const;
    void forgetBlocks() const;
    // Keeps the row's start when it is one the index marks.
    void rowFound(qsizetype byte, qsizetype position);
    // Why the file is no longer what was indexed (empty when it is); a file
    // that its path no longer names is replaced by the one it names.
    QString fileChanged();
    void rememberTail();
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
    // First byte and first character position of every m_rowsPerMark-th row
    // (every row of a text in memory); never empty.
    QList<qsizetype> m_rowByte;
    QList<qsizetype> m_rowPos;
    int m_rowsPerMark = 1;
    int m_rowCount = 1;

    // The file behind the text and how much of it is indexed.
    std::shared_ptr<TextFileSource> m_file;
    qint64 m_fileEnd = 0;
    // The last bytes indexed: a file rewritten since shows there.
    QByteArray m_tail;
    // The last piece of the file read, for the rows on screen.
    mutable QByteArray m_block;
    mutable qint64 m_blockStart = -1;
    // The blocks of rows found last (the screen's, the caret's).
    mutable std::array<Block, 2> m_blocks;
    mutable int m_nextBlock = 0;
};
