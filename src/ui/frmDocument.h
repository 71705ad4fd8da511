#pragma once

#include <QByteArray>
#include <QWidget>

class TextLogView;

// A text window inside the main window: a unit's live lines ("Address 05")
// or a file's text (captioned with its path). Its one text box is locked
// against typing; the program may still change it.
class frmDocument : public QWidget {
    Q_OBJECT
public:
    explicit frmDocument(QWidget* parent = nullptr);

    TextLogView* Text;

    // Moves the caret to the very end and inserts the line and a line break there;
    // whatever the user had selected is deselected.
    void appendLine(const QByteArray& line);

    // Room for a screenful of text; the workspace's cascade sizes windows by it.
    QSize sizeHint() const override;

signals:
    // Emitted while the window closes, with its caption.
    void closing(const QString& caption);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void relayout();
};
