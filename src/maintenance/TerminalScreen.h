#pragma once

// The unit's character display as the terminal parser draws it: 11 rows of 41
// cells. Rows count 1..11 from the top, columns 0..40 from the left; any other
// position lies off the screen and changes nothing.
class TerminalScreen {
public:
    static constexpr int Rows = 11;
    static constexpr int Columns = 41;

    virtual ~TerminalScreen() = default;

    static bool isOnScreen(int row, int column)
    {
        return row >= 1 && row <= Rows && column >= 0 && column < Columns;
    }

    // Sets the cell's background (white when highlighted) and then its text.
    virtual void putCell(int row, int column, char character, bool highlight) = 0;
    // Empties every cell's text; backgrounds stay.
    virtual void clearScreenText() = 0;
    // Gives every cell the plain background; texts stay.
    virtual void clearScreenBackground() = 0;
    // Every cell back to the screen's font size.
    virtual void resetTerminalFont() = 0;
};
