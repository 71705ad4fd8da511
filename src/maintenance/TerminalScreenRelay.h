#pragma once

#include "TerminalScreen.h"

#include <QObject>

// The unit's screen as the bus side draws it: each drawing step goes out as
// a signal, for the remote keyboard window on the UI thread to show.
class TerminalScreenRelay : public QObject, public TerminalScreen {
    Q_OBJECT
public:
    using QObject::QObject;

    void putCell(int row, int column, char character, bool highlight) override
    {
        emit cellPut(row, column, character, highlight);
    }
    void clearScreenText() override { emit screenTextCleared(); }
    void clearScreenBackground() override { emit screenBackgroundCleared(); }
    void resetTerminalFont() override { emit terminalFontReset(); }

signals:
    void cellPut(int row, int column, char character, bool highlight);
    void screenTextCleared();
    void screenBackgroundCleared();
    void terminalFontReset();
};
