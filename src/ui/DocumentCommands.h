#pragma once

#include <QObject>
#include <QString>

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
// A file's lines are indexed on a worker thread and its text is read on
// demand, so a large log opens quickly and costs a fraction of its size in
// memory. The window appears when the file has been indexed: a file that
// cannot be read makes none.
class DocumentCommands : public QObject {
    Q_OBJECT
public:
    DocumentCommands(Mdimain& main, CommonDialog& dialog, DocumentPrinter& printer,
                     const Clock& clock, QObject* parent = nullptr);

    void open();
    void print();

    // Files being read that have no window yet.
    int pendingLoads() const { return m_pendingLoads; }

    static const QString openFilter;

signals:
    // A file window is shown with all its lines.
    void documentOpened(frmDocument* document);

private:
    void showFileWindow(TextFileLoad* load, const QString& path);
    static QString wholeText(frmDocument* document);

    Mdimain& m_main;
    CommonDialog& ComDialog;
    DocumentPrinter& m_printer;
    const Clock& m_clock;
    int m_pendingLoads = 0;
};
