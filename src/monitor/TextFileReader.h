#pragma once

#include <QByteArray>

class QIODevice;

// Reads a text file the way a file window shows it: a line ends at CR LF or
// at a lone CR, a lone LF stays inside its line, and a last line without an
// end is kept. Every line comes out followed by CR LF; all other bytes pass
// unchanged. The file may arrive in blocks of any size: a CR at the end of
// one block still pairs with an LF at the start of the next.
class TextFileReader {
public:
    // The whole rule on bytes already in memory.
    static QByteArray linesWithCrLf(const QByteArray& content);
    // Reads the device to its end; false when a read fails.
    static bool readAll(QIODevice& device, QByteArray& text);

    void reserve(qsizetype bytes) { m_text.reserve(bytes); }
    void feed(const char* data, qsizetype size);
    // Closes a last line that had no end and hands over the text.
    QByteArray finish();

private:
    QByteArray m_text;
    bool m_lineOpen = false;     // bytes have come since the last line end
    bool m_crJustEnded = false;  // the last byte seen was a CR: an LF next belongs to it
};
