#include "frmDocument.h"

#include "Layout.h"

#include "TextLogView.h"

#include <QCloseEvent>
#include <QFontMetrics>

frmDocument::frmDocument(QWidget* parent) : QWidget(parent), Text(new TextLogView(this))
{
    Text->setObjectName(QStringLiteral("Text"));
    Text->setFont(Layout::font(QStringLiteral("Courier New"), 9.75));
    setWindowState(Qt::WindowNoState);
    relayout();
}

void frmDocument::appendLine(const QByteArray& line)
{
    Text->appendLine(line);
}

QSize frmDocument::sizeHint() const
{
    const QFontMetrics metrics(Text->font());
    return {metrics.horizontalAdvance(QLatin1Char('0')) * 64 + Layout::px(100),
            metrics.lineSpacing() * 16 + Layout::px(100)};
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
