#pragma once

#include <QList>
#include <QString>

// The main window's common dialog control, shared by Open and Print: the open
// dialog and the printer dialog. It keeps its settings from one command to
// the next, cancelError among them: once it is set, cancelling either dialog
// fails the command. Without it a cancelled open dialog leaves no file name.
class CommonDialog {
public:
    struct FilterPair {
        QString description; // shown in the dialog, "Text Files(*.txt)"
        QString pattern;     // "*.txt"
    };

    virtual ~CommonDialog() = default;

    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    // Description and pattern pairs joined with "|": "Text Files(*.txt)|*.txt|Raw Files(*.raw)|*.raw".
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    QList<FilterPair> filterPairs() const;
    // 1 is the first pair.
    int filterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }
    int copies() const { return m_copies; }
    void setCopies(int copies) { m_copies = copies; }
    bool cancelError() const { return m_cancelError; }
    void setCancelError(bool cancelError) { m_cancelError = cancelError; }

    // False when the user cancelled while cancelError is set: the command fails there.
    bool showOpen();
    bool showPrinter();

protected:
    // The dialogs themselves; true when the user confirmed. A confirmed open
    // dialog has set the file name, a confirmed printer dialog the copies.
    virtual bool runOpenDialog() = 0;
    virtual bool runPrinterDialog() = 0;

private:
    QString m_fileName;
    QString m_filter;
    int m_filterIndex = 1;
    int m_copies = 1;
    bool m_cancelError = false;
};
