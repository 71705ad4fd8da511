/*
 * Keeps the drawn cells in one flat array; writes off the screen are dropped, and the two clears
 * touch separate fields.
 */
#include "TerminalScreenCopy.h"

const TerminalScreenCopy::Cell& TerminalScreenCopy::cell(int row, int column) const
{
    static const Cell offScreen;
    // Rows start at 1, so row 2, column 5 is index 46; a read off the screen gets an empty cell.
    return isOnScreen(row, column) ? m_cells[(row - 1) * Columns + column] : offScreen;
}

void TerminalScreenCopy::putCell(int row, int column, char character, bool highlight)
{
    if (isOnScreen(row, column))
        m_cells[(row - 1) * Columns + column] = Cell{character, highlight};
}

void TerminalScreenCopy::clearScreenText()
{
    for (Cell& cell : m_cells)
        cell.character = 0;
}

void TerminalScreenCopy::clearScreenBackground()
{
    for (Cell& cell : m_cells)
        cell.highlight = false;
}
