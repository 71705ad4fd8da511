#pragma once

#include <QByteArray>

#include <array>

// Each unit's text that has not yet ended its line, as kept on disk beside
// the day folders, so that a line that comes in pieces survives the end of
// the program: the date it was received on, the unit whose reply was awaited
// (its text may have lost a piece), whether the program was still running
// when it was written (so a later start knows it was killed), the units
// whose next line begins after a loss, then per unit with text its two
// address digits, its length, the size its day's log had then, and its bytes.
struct UnfinishedText {
    QByteArray date; // mm-dd-yyyy
    int awaited = -1; // the unit polled last, while its reply had not come
    bool running = false; // written while the program ran, not at its end
    std::array<bool, 64> lostBefore{}; // the unit's next line begins after a loss
    std::array<QByteArray, 64> texts;
    std::array<qint64, 64> logSizes; // -1: not known

    UnfinishedText() { logSizes.fill(-1); }

    bool isEmpty() const;
    QByteArray format() const;
    // False for content that is not such a file; a damaged end is left out.
    static bool parse(const QByteArray& content, UnfinishedText* text);
};
