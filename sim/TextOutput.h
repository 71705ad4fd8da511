#pragma once

#include <QByteArray>

// A unit's text not yet sent. Lines queue up in order; urgent text (an alarm
// and its line) goes in at the next line end, ahead of the waiting lines but
// never inside a line the console has begun to receive, and behind earlier
// urgent text.
class TextOutput {
public:
    void appendLine(const QByteArray& line);
    void appendUrgent(const QByteArray& text);
    QByteArray take(int maxBytes);

    int size() const { return int(m_pending.size()); }
    bool isEmpty() const { return m_pending.isEmpty(); }

private:
    int nextLineBoundary() const;

    QByteArray m_pending;
    int m_urgentEnd = 0;
    bool m_midLine = false; // part of the first pending line has been sent
};
