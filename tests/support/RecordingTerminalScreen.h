/*
 * Keeps a text screen as a flat array of cells. putCell writes one character and its highlight.
 * The two clears reset text and highlight separately. shown() prints every non-empty cell in
 * reading order.
 */
#pragma once

#include "maintenance/TerminalScreen.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// A character screen in memory with the real screen's rules: positions off the
// screen change nothing.
class RecordingTerminalScreen : public TerminalScreen {
public:
    struct Cell {
        QByteArray text;
        bool highlight = false;
    };

    void putCell(int row, int column, char character, bool highlight) override
    {
        // A position that isOnScreen rejects is ignored without error, the same rule the real
        // screen follows.
        if (!isOnScreen(row, column))
            return;
        Cell& target = at(row, column);
        target.highlight = highlight;
        target.text = QByteArray(1, character);
    }
    void clearScreenText() override
    {
        // Clears only the text. Highlights stay until clearScreenBackground.
        for (Cell& c : cells)
            c.text.clear();
    }
    void clearScreenBackground() override
    {
        for (Cell& c : cells)
            c.highlight = false;
    }
    void resetTerminalFont() override { ++fontResets; }

    // Rows count from 1 and columns from 0: (5, 12) is index 4 * Columns + 12. at() does no range
    // check itself.
    Cell& at(int row, int column) { return cells[(row - 1) * Columns + column]; }

    // Every cell that shows something, in reading order: "row,column=text",
    // with "*" for a white background ("5,12=A*").
    QString shown() const
    {
        QStringList parts;
        for (int i = 0; i < Rows * Columns; ++i) {
            const Cell& c = cells[i];
            if (c.text.isEmpty() && !c.highlight)
                continue;
            // Inverts the index used by at(): index 4 * Columns + 12 prints as "5,12". A
            // highlighted cell with no text prints as "5,12=*".
            parts << QStringLiteral("%1,%2=%3%4")
                         .arg(i / Columns + 1)
                         .arg(i % Columns)
                         .arg(QString::fromLatin1(c.text))
                         .arg(c.highlight ? QStringLiteral("*") : QString());
        }
        return parts.join(QLatin1Char(' '));
    }

    std::array<Cell, Rows * Columns> cells;
    int fontResets = 0;
};
