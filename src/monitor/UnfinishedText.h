#pragma once

#include <QByteArray>

#include <array>

// Each unit's text that has not yet ended its line, as kept on disk beside
// the day folders, so that a line that comes in pieces survives a crash of
// the program: the date it was received on, the unit whose reply was awaited
// (its text may have lost a piece), then per unit with text its two address
// digits, its length and its bytes.
struct UnfinishedText {
    QByteArray date; // mm-dd-yyyy
    int awaited = -1; // the unit polled last, while its reply had not come
    std::array<QByteArray, 64> texts;

    bool isEmpty() const;
    QByteArray format() const;
    // False for content that is not such a file; a damaged end is left out.
    static bool parse(const QByteArray& content, UnfinishedText* text);
};
