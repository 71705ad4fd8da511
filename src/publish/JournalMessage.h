#pragma once

#include <QByteArray>
#include <QString>

// <prefix>/journal: one line of the day's journal as UTF-8 text, not JSON
// ("09:00:00 Port COM1 opened", the console's local wall clock first, as the
// journal file has it). The board keeps at most `maxChars` of a line.
struct JournalMessage {
    static constexpr qsizetype maxChars = 1024;
    QString text;

    // The journal's bytes are Latin-1 characters.
    static JournalMessage fromJournal(const QByteArray& line);
    QByteArray toPayload() const;
    static JournalMessage fromPayload(const QByteArray& payload);
};
