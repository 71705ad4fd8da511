#pragma once

#include <QByteArray>
#include <QWidget>

class FindBar;
class QLabel;
class TextLogView;
class TextSearch;

// A text window inside the main window: a unit's live lines ("Address 05")
// or a file's text (captioned with its path). Its one text box is locked
// against typing; the program may still change it. Find opens a strip at
// its foot; a long search runs off this thread and can be cancelled.
class frmDocument : public QWidget {
    Q_OBJECT
public:
    explicit frmDocument(QWidget* parent = nullptr);

    TextLogView* Text;

    // Moves the caret to the very end and inserts the line and a line break there;
    // whatever the user had selected is deselected.
    void appendLine(const QByteArray& line);

    // Opens the find strip, preset with the selection when that is one line.
    void showFind();
    // Selects the next match after the selection (the previous one before
    // it), round the end if need be; without a text to find, opens the strip.
    void findNext();
    void findPrevious();
    void cancelFind();
    bool isSearching() const;
    FindBar* findBar() const { return m_findBar; }
    // The strip at the foot that says what became of a followed file.
    QLabel* fileNotice() const { return m_fileNotice; }
    TextSearch* search() const { return m_search; }

    // Room for a screenful of text; the workspace's cascade sizes windows by it.
    QSize sizeHint() const override;

signals:
    // Emitted while the window closes, with its caption.
    void closing(const QString& caption);
    // A find has ended (found, not found, or failed); not after a cancel.
    void findFinished(bool found);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();
    void find(bool backward);

    FindBar* m_findBar;
    QLabel* m_fileNotice;
    TextSearch* m_search;
    quint64 m_searchRevision = 0;
};
