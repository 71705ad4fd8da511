#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTextCursor>
#include <QTimer>

#include <functional>

class QTextDocument;
class frmDocument;

// Puts a file's text into a text window a slice at a time from the event
// loop. A text box takes a million lines in about as long as setPlainText,
// which would hold the poll cycle up all that time; in slices the poll ticks
// keep their rhythm and the start of the file is on screen at once. Owned by
// the window, so closing the window stops it.
//
// The bus is timed by events: each tick of the poll timer, then one send
// event per byte of the enquiry. Given the time until the next poll tick, a
// slice ends before the tick is due, and while an enquiry is going out (the
// poll timer is off) the fill waits, so the send events follow one another
// as fast as the line takes the bytes.
//
// With all text in, the fill goes on making the text box's per-line layout
// objects the same way: the box makes them for every line at its first
// change of width (maximise, tile), which for a million lines would hold the
// loop for over a second at once.
class DocumentFill : public QObject {
    Q_OBJECT
public:
    // With the next poll tick known, a slice runs up to shortly before it,
    // at most this long: two slices (and repaints) per poll cycle, and no
    // other event waits long.
    static constexpr int longestSliceMs = 25;
    static constexpr int shortestSliceMs = 1;
    // Without it (no polling, or no poll timing given), other events get their turn this often.
    static constexpr int blindSliceMs = 15;
    static constexpr int waitWhileSendingMs = 1;

    // The text holds whole lines, each ending in CR LF, bytes as Latin-1.
    // msUntilNextPoll: milliseconds until the next poll tick, 0 while none is
    // due; without it every slice is a blind one.
    DocumentFill(frmDocument* document, QByteArray text,
                 std::function<int()> msUntilNextPoll = {});

    // The first slice goes in at once (unless an enquiry is going out): a
    // short file is complete on return.
    void start();

    // All text is in the box.
    bool isDone() const { return m_textIn; }
    // Puts in the rest at once: printing needs the whole text.
    void finish();

signals:
    // All text is in; the fill goes away once the layouts are made.
    void done();

private:
    // The time this slice may take; 0 while an enquiry is going out.
    int sliceBudgetMs();
    void runSlice();
    void insertPiece();
    void textComplete();

    QTextDocument* m_document;
    QByteArray m_text;
    qsizetype m_position = 0;
    bool m_textIn = false;
    int m_preparedBlocks = 0;
    std::function<int()> m_msUntilNextPoll;
    QElapsedTimer m_pollTimerOff;
    QTextCursor m_end;
    QTimer m_nextSlice;
};
