#pragma once

#include <QByteArray>
#include <QVector>

// The unit's 11 x 41 character display. Every drawing call appends the escape
// bytes that make the console's terminal draw the same thing, and updates this
// model the way that terminal would, so the model shows what the operator sees.
class UnitScreen {
public:
    static constexpr int Rows = 11;    // 1..11
    static constexpr int Columns = 41; // 0..40

    UnitScreen();

    void clear();                      // ESC [2J: texts and backgrounds
    void setHighlight(bool on);        // ESC [5m / ESC [0m
    void moveTo(int row, int column);  // ESC [row;columnH, then text may follow
    void print(const QByteArray& text);

    QByteArray takeOutput();
    QByteArray rowText(int row) const;
    bool isHighlighted(int row, int column) const;

private:
    void putCell(char c);

    QVector<QByteArray> m_text;       // one per row, Columns wide
    QVector<QVector<bool>> m_marked;  // white background
    QByteArray m_output;
    int m_row = 0;
    int m_column = 0;
    bool m_highlight = false;
    bool m_printing = false; // the console prints only after a cursor command, until '>'
};
