/*
 * Builds the trace form in one pass, tracking whether a quoted run is open so that each switch
 * between printable and other bytes closes or opens one.
 */
#include "ByteText.h"

namespace {

bool quotable(char c) {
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
        // The unsigned cast keeps 0xFF as FF rather than a negative number.
        out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
    }
    if (inQuotes)
        out += '"';
    return out;
}
