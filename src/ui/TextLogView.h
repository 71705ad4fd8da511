#pragma once

#include "monitor/TextLines.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QTextLayout>

class QTimer;

// A locked text box for long logs: shows a TextLines store, lays out only the
// lines on screen (long lines wrap at the width), and keeps a caret and a
// selection for the mouse and the keyboard. The keyboard cannot change the
// text; the program can (appendLine, insertText, removeSelectedText). The
// vertical scroll bar counts the store's rows: lines, with a lone LF
// starting a row of its own as it ends the line on screen.
//
// A file's text is read from the file as it is drawn. While following (the
// default for a file), lines appended to the file come in twice a second, as
// with tail -f: the view goes along with them when it is scrolled to the end,
// and stays where it is otherwise. A file cut short, rewritten or replaced
// under its name is read again from its start, and fileReread() says so.
class TextLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int followIntervalMs = 500;

    explicit TextLogView(QWidget* parent = nullptr);

    // Always true: no key changes the text.
    bool isReadOnly() const { return true; }

    const TextLines& lines() const { return m_lines; }
    int lineCount() const { return m_lines.lineCount(); }
    QString toPlainText() const { return m_lines.toPlainText(); }

    // Replaces all text; the caret goes to the start.
    void setLines(TextLines lines);
    void setPlainText(const QString& text);
    // Moves the caret to the very end, adds the line and a line break there,
    // drops the selection and scrolls to the end.
    void appendLine(const QByteArray& line);

    // Caret and selection as character positions (a line break counts one).
    int cursorPosition() const { return int(m_position); }
    int anchorPosition() const { return int(m_anchor); }
    bool hasSelection() const { return m_anchor != m_position; }
    void setCursorPosition(qsizetype position) { setSelection(position, position); }
    void setSelection(qsizetype anchor, qsizetype position);
    void selectAll();
    // Selected text with "\n" for each line break.
    QString selectedText() const;
    void removeSelectedText();
    // Replaces the selection (if any) by the text at the caret; the caret ends after it.
    void insertText(const QString& text);

    // First line shown at the top.
    int firstVisibleLine() const;
    // Scrolled down as far as it goes.
    bool isAtEnd() const;

    // Counts the changes that move text about (edits, new text), not lines
    // added at the end: positions found before stay good while it stays.
    quint64 textRevision() const { return m_revision; }

    // Following the file: only a text read from a file can.
    bool canFollow() const { return m_lines.isFileBacked(); }
    bool isFollowing() const { return m_following; }
    void setFollowing(bool on);
    // Takes in what the file has gained now, as the follow timer does.
    void followNow();

signals:
    // The context menu's Find.
    void findRequested();
    // The followed file was cut short, rewritten or replaced: its text was
    // read again from its start. `why` says which.
    void fileReread(const QString& why);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    qsizetype selectionStart() const { return std::min(m_anchor, m_position); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_position); }
    // A row laid out at the text width, kept while it is in use. Valid until
    // the next call: laying out another row may drop it.
    const QTextLayout& layoutOf(int line) const;
    void forgetLayouts() { m_layouts.clear(); }
    qreal lineHeight(int line) const;
    int textWidth() const;
    // Character position under a viewport point.
    qsizetype positionAt(const QPoint& point) const;
    void moveCaret(qsizetype position, bool keepAnchor);
    // Caret one visual row up (-1) or down (+1).
    qsizetype verticalMove(int rows) const;
    void ensureCaretVisible();
    // Scroll bar range: the last line can come up to the bottom.
    void scheduleRangeUpdate();
    void updateRange();
    int visibleLinesFrom(int first) const;
    void textChanged();

    TextLines m_lines;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    quint64 m_revision = 0;
    bool m_following = false;
    QTimer* m_followTimer;
    bool m_rangePending = false;
    bool m_followEnd = false;
    bool m_dragging = false;
    // Lines went in at the end: once scrolled, only the bottom needs drawing.
    bool m_bottomDirty = false;
    // Laid-out rows, the visible ones and a little more: made again only when
    // their text or the width changes.
    mutable QCache<int, QTextLayout> m_layouts{200};
    mutable int m_layoutWidth = -1;
};
