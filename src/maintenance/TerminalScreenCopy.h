#pragma once

#include "TerminalScreen.h"

#include <array>

// The unit's screen as drawn so far, kept apart from any window: a remote
// keyboard window made later shows what was drawn before it existed, and
// drawing needs no window.
class TerminalScreenCopy : public TerminalScreen {
public:
    struct Cell {
        char character = 0; // 0: the cell shows no text
        bool highlight = false;
    };

    const Cell& cell(int row, int column) const;
    // Everything back as a new window shows it: no text, plain backgrounds.
    void reset() { m_cells.fill(Cell{}); }

    void putCell(int row, int column, char character, bool highlight) override;
    void clearScreenText() override;
    void clearScreenBackground() override;
    void resetTerminalFont() override {}

private:
    std::array<Cell, Rows * Columns> m_cells{};
};
