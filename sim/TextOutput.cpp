/*
 * Keeps a unit's unsent bytes in one buffer. appendLine adds CRLF-ended lines at the back.
 * appendUrgent splices text in at a line boundary, behind earlier urgent text. take hands pieces
 * out from the front, moving the urgent mark back and noting whether a line was left half sent.
 */
#include "TextOutput.h"

namespace {
const QByteArray LineEnd = "\r\n";
}

void TextOutput::appendLine(const QByteArray& line) {
    m_pending += line + LineEnd;
}

void TextOutput::appendUrgent(const QByteArray& text) {
    // Example: pending "AB\r\nCD\r\n", the last piece ended inside "AB", no urgent text: the
    // boundary is 4, so the text goes after "AB\r\n".
    const int at = qMax(m_urgentEnd, nextLineBoundary());
    m_pending.insert(at, text);
    m_urgentEnd = at + int(text.size());
}

QByteArray TextOutput::take(int maxBytes) {
    const QByteArray piece = m_pending.left(maxBytes);
    m_pending.remove(0, piece.size());
    // The urgent mark moves with the front and stops at zero once all urgent text is gone.
    m_urgentEnd = qMax(0, m_urgentEnd - int(piece.size()));
    // An empty piece leaves the half-sent state as it was.
    if (!piece.isEmpty())
        m_midLine = !piece.endsWith('\n');
    return piece;
}

int TextOutput::nextLineBoundary() const {
    if (!m_midLine)
        return 0;
    // Every line ends in LF, also when the piece sent last ended between CR and LF.
    const int end = int(m_pending.indexOf('\n'));
    return end < 0 ? int(m_pending.size()) : end + 1;
}
