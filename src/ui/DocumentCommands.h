#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Clock;
class CommonDialog;
class DocumentPrinter;
class Mdimain;
class TextFileLoad;
class frmDocument;

// The File menu's Open and Print. Open shows the chosen file in a new text
// window captioned with its path; Print sends the whole text of the active
// text window to the printer once per copy, each copy a job of its own.
// Neither reports a failure: the command just ends there.
//
// A large log file is read on a worker thread and goes into its window a
// slice at a time, so the bus is polled on time while it loads. The window
// appears when the file has been read: a file that cannot be read makes none.
class DocumentCommands : public QObject {
    Q_OBJECT
public:
    DocumentCommands(Mdimain& main, CommonDialog& dialog, DocumentPrinter& printer,
                     const Clock& clock, QObject* parent = nullptr);

    // Milliseconds until the next poll tick, 0 while none is due: a large file
    // goes into its window around the bus's own events (see DocumentFill).
    void setPollTiming(std::function<int()> msUntilNextPoll);

    void open();
    void print();

    // Files being read that have no window yet.
    int pendingLoads() const { return m_pendingLoads; }

    static const QString openFilter;

signals:
    // A file window is shown; the text of a large file may still be going in.
    void documentOpened(frmDocument* document);

private:
    void showFileWindow(TextFileLoad* load, const QString& path);
    static QString wholeText(frmDocument* document);

    Mdimain& m_main;
    CommonDialog& ComDialog;
    DocumentPrinter& m_printer;
    const Clock& m_clock;
    std::function<int()> m_msUntilNextPoll;
    int m_pendingLoads = 0;
};
