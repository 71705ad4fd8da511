/*
 * Models the display as row strings and highlight flags, and collects the escape bytes that draw
 * the same thing. takeOutput hands over those bytes and empties the store. moveTo turns printing
 * on. clear and setHighlight turn it off, and print stops as soon as printing is off.
 */
#include "UnitScreen.h"

#include "BusBytes.h"

// All rows start blank and unhighlighted.
UnitScreen::UnitScreen()
    : m_text(Rows, QByteArray(Columns, ' ')), m_marked(Rows, QVector<bool>(Columns, false)) {}

void UnitScreen::clear() {
    m_output += BusBytes::ESC;
    m_output += "[2J";
    m_text.fill(QByteArray(Columns, ' '));
    m_marked.fill(QVector<bool>(Columns, false));
    // After a clear, the console waits for a cursor move before printing again.
    m_printing = false;
}

void UnitScreen::setHighlight(bool on) {
    m_output += BusBytes::ESC;
    m_output += on ? "[5m" : "[0m";
    m_highlight = on;
    m_printing = false;
}

void UnitScreen::moveTo(int row, int column) {
    m_output += BusBytes::ESC;
    m_output += '[' + QByteArray::number(row) + ';' + QByteArray::number(column) + 'H';
    m_row = row;
    m_column = column;
    m_printing = true;
}

// Mirrors the terminal's printing rules: "@" under highlight shows "+" and ends
// the highlight, "@" without it shows ">", and ">" ends printing. Characters
// the terminal would ignore are not sent at all.
void UnitScreen::print(const QByteArray& text) {
    for (char c : text) {
        if (!m_printing)
            return;
        m_output += c;
        // The "@" byte itself has already been sent; only the stored cell gets the substitute.
        // With the highlight on, "x@y" stores "x" highlighted, then "+" and "y" unhighlighted.
        // Without it, "@" stores ">", which stops printing.
        if (c == '@') {
            c = m_highlight ? '+' : '>';
            m_highlight = false;
        }
        putCell(c);
        if (c == '>')
            m_printing = false;
    }
}

void UnitScreen::putCell(char c) {
    // Rows outside 1..11 are dropped. The column still moves past the right edge, so later
    // characters fall off too.
    if (m_row < 1 || m_row > Rows)
        return;
    if (m_column >= 0 && m_column < Columns) {
        m_text[m_row - 1][m_column] = c;
        m_marked[m_row - 1][m_column] = m_highlight;
    }
    ++m_column;
}

QByteArray UnitScreen::takeOutput() {
    QByteArray out = m_output;
    m_output.clear();
    return out;
}

QByteArray UnitScreen::rowText(int row) const {
    if (row < 1 || row > Rows)
        return QByteArray();
    return m_text.at(row - 1);
}

bool UnitScreen::isHighlighted(int row, int column) const {
    if (row < 1 || row > Rows || column < 0 || column >= Columns)
        return false;
    return m_marked.at(row - 1).at(column);
}
