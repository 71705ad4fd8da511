#include "frmDocument.h"

#include "Layout.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

frmDocument::frmDocument(QWidget* parent) : QWidget(parent), Text(new QPlainTextEdit(this))
{
    Text->setObjectName(QStringLiteral("Text"));
    Text->setReadOnly(true);
    // Nothing offers undo in a locked box; its history would grow with every line.
    Text->setUndoRedoEnabled(false);
    Text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text->setFont(Layout::font(QStringLiteral("Courier New"), 9.75));
    setWindowState(Qt::WindowNoState);
    relayout();
}

void frmDocument::appendLine(const QByteArray& line)
{
    // A cursor kept at the end costs the same with a million lines as with ten.
    QTextCursor cursor(Text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLatin1(line + "\r\n"));
    Text->setTextCursor(cursor);
}

void frmDocument::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void frmDocument::closeEvent(QCloseEvent* event)
{
    emit closing(windowTitle());
    event->accept();
}

void frmDocument::relayout()
{
    // A margin of 50 twips left and right, 100 at the top, none at the bottom.
    // Too small a window (minimised) keeps the box where it was.
    const int width = this->width() - Layout::px(100);
    const int height = this->height() - Layout::px(100);
    if (width < 0 || height < 0)
        return;
    Text->setGeometry(Layout::px(50), Layout::px(100), width, height);
}
