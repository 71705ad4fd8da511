#include "QtDocumentPrinter.h"

#include "Layout.h"

#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

QtDocumentPrinter::QtDocumentPrinter() = default;
QtDocumentPrinter::~QtDocumentPrinter() = default;

QPrinter& QtDocumentPrinter::printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void QtDocumentPrinter::printDocument(const QString& text)
{
    // Each copy is a job of its own; the dialog's count is for the caller's loop.
    const int copies = printer().copyCount();
    m_printer->setCopyCount(1);
    printText(*m_printer, text);
    m_printer->setCopyCount(copies);
}

bool QtDocumentPrinter::printText(QPrinter& printer, const QString& text)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QFont font(Layout::font(QStringLiteral("Courier New"), 9.75), &printer);
    const qreal pageWidth = printer.width();
    const qreal pageHeight = printer.height();
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    qreal y = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QTextLayout layout(text.mid(start, end - start), font, &printer);
        layout.setTextOption(wrapping);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(pageWidth);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (y > 0 && y + line.height() > pageHeight) {
                printer.newPage();
                y = 0;
            }
            line.draw(&painter, QPointF(0, y - line.y()));
            y += line.height();
        }
        start = end + 1;
    }
    return painter.end();
}
