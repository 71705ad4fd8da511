/*
 * Converts bytes to and from the trace's readable form. `readable` opens a quoted run at a
 * printable byte and closes it before the next hex token. `bytes` reads quoted runs and two-digit
 * hex tokens back, stopping at the end or where two blanks start a comment.
 */
#include "ByteText.h"

namespace {

bool quotable(char c) {
    // Leaving out '"' and '\' means a quoted run never holds a quote, which lets `bytes` end a run
    // at the next one.
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

} // namespace

QByteArray ByteText::readable(const QByteArray& bytes) {
    QByteArray out;
    bool inQuotes = false;
    for (char c : bytes) {
        if (quotable(c)) {
            if (!inQuotes) {
                out += out.isEmpty() ? "\"" : " \"";
                inQuotes = true;
            }
            out += c;
            continue;
        }
        if (inQuotes) {
            out += '"';
            inQuotes = false;
        }
        if (!out.isEmpty())
            out += ' ';
        // Example: 0x0D becomes "0D", 0x7 becomes "07".
        out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
    }
    if (inQuotes)
        out += '"';
    return out;
}

bool ByteText::bytes(const QByteArray& text, QByteArray* out) {
    out->clear();
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == ' ') {
            // Blanks inside quotes never reach this check: a quoted run is skipped whole by the
            // search for its closing quote.
            if (i + 1 < text.size() && text.at(i + 1) == ' ')
                return true; // the comment after the bytes
            ++i;
            continue;
        }
        if (text.at(i) == '"') {
            const qsizetype end = text.indexOf('"', i + 1);
            if (end < 0)
                return false;
            out->append(text.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        bool ok = false;
        const int value = text.mid(i, 2).toInt(&ok, 16);
        // A token must be exactly two hex digits followed by a space or the end: "0D0A" fails at
        // its third character, and a lone digit at the end fails the length check.
        if (!ok || i + 1 >= text.size() || (i + 2 < text.size() && text.at(i + 2) != ' '))
            return false;
        out->append(char(value));
        i += 2;
    }
    return true;
}
