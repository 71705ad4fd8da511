/*
 * Lays out and paints plain text on a QPrinter as pages with a header, a body of fixed-width rows
 * and a page-count footer. The text is split on newlines and its tabs are expanded. Each line is
 * then cut into rows of as many characters as the widest printable Latin-1 glyph lets fit across
 * the page. A first pass counts the rows so the footer can show the total, and a second pass
 * paints them, starting a new page whenever the body is full. The QPrinter is made on first use
 * and kept, so the dialog's settings last from one job to the next.
 */
#include "QtDocumentPrinter.h"

#include "Layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <cmath>

namespace {

constexpr int tabStop = 8;

QString expandTabs(const QString& line)
{
    if (!line.contains(QLatin1Char('\t')))
        return line;
    QString expanded;
    for (QChar c : line) {
        // A tab pads to the next multiple of tabStop in the expanded text: "ab\tc" gives "ab", six
        // spaces and "c", and a tab at column 8 adds a full eight spaces.
        if (c == QLatin1Char('\t'))
            expanded += QString(tabStop - expanded.size() % tabStop, QLatin1Char(' '));
        else
            expanded += c;
    }
    return expanded;
}

// Each printed row of the text: its lines, cut every `columns` characters.
template <typename Row>
void forEachRow(const QString& text, qsizetype columns, Row&& row)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QString line = expandTabs(text.mid(start, end - start));
        // An empty line still takes one blank row; a longer line gives rows of `columns`
        // characters, so 200 characters at 80 columns give rows of 80, 80 and 40.
        if (line.isEmpty())
            row(QString());
        for (qsizetype at = 0; at < line.size(); at += columns)
            row(line.mid(at, columns));
        // After a trailing newline, start equals text.size(), so the loop ends without adding an
        // extra empty row.
        start = end + 1;
    }
}

// The widest character the text can hold: with a true fixed-width font all
// are alike, and a fallback that is not one still never runs off the page.
qreal widestCharacter(const QFontMetricsF& metrics)
{
    qreal widest = 0;
    // Covers printable Latin-1 only, skipping the control codes from 0x7F to 0x9F.
    for (int c = 0x20; c < 0x100; ++c)
        if (c < 0x7f || c >= 0xa0)
            widest = std::max(widest, metrics.horizontalAdvance(QChar(char16_t(c))));
    return widest;
}

} // namespace

QtDocumentPrinter::QtDocumentPrinter() = default;
QtDocumentPrinter::~QtDocumentPrinter() = default;

QPrinter& QtDocumentPrinter::printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void QtDocumentPrinter::printDocument(const QString& caption, const QString& printedAt,
                                      const QString& text)
{
    // Each copy is a job of its own; the dialog's count is for the caller's loop.
    const int copies = printer().copyCount();
    // printer() has just made sure m_printer exists, which the dereferences below rely on.
    m_printer->setCopyCount(1);
    m_printer->setDocName(caption);
    printText(*m_printer, caption, printedAt, text);
    m_printer->setCopyCount(copies);
}

bool QtDocumentPrinter::printText(QPrinter& printer, const QString& caption,
                                  const QString& printedAt, const QString& text)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    QFont base = Layout::font(QStringLiteral("Courier New"), 9.75);
    base.setStyleHint(QFont::TypeWriter);
    base.setFixedPitch(true);
    // Binding the font to the printer makes its metrics use the printer's resolution, so the
    // column and row counts match what is printed.
    const QFont font(base, &printer);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    const qreal width = printer.width();
    const qreal height = printer.height();
    const qreal rowHeight = metrics.lineSpacing();
    // At least one column: a zero would make forEachRow's cut loop never advance.
    const qsizetype columns = std::max<qsizetype>(1, qsizetype(width / widestCharacter(metrics)));

    // Header and footer take a row each and half a row of space.
    const qreal bodyTop = rowHeight * 1.75;
    const qreal bodyBottom = height - rowHeight * 1.75;
    // Example: with rowHeight 100 and a page height of 3000, the body runs from 175 to 2825, which
    // holds 26 whole rows.
    const qsizetype rowsPerPage = std::max<qsizetype>(1, qsizetype((bodyBottom - bodyTop) / rowHeight));
    qsizetype rows = 0;
    forEachRow(text, columns, [&rows](const QString&) { ++rows; });
    // Division rounded up: 53 rows at 26 per page give 3 pages, and an empty text still counts as
    // one page.
    const qsizetype pages = std::max<qsizetype>(1, (rows + rowsPerPage - 1) / rowsPerPage);

    const qreal stampWidth = metrics.horizontalAdvance(printedAt);
    const QString shownCaption = metrics.elidedText(
        caption, Qt::ElideMiddle, std::max<qreal>(0, width - stampWidth - 2 * metrics.averageCharWidth()));
    qsizetype page = 0;
    const auto startPage = [&] {
        if (page > 0)
            printer.newPage();
        ++page;
        painter.drawText(QPointF(0, metrics.ascent()), shownCaption);
        painter.drawText(QPointF(width - stampWidth, metrics.ascent()), printedAt);
        const qreal rule = rowHeight * 1.25;
        painter.drawLine(QPointF(0, rule), QPointF(width, rule));
        const QString footer = QStringLiteral("Page %1 of %2").arg(page).arg(pages);
        painter.drawText(QPointF((width - metrics.horizontalAdvance(footer)) / 2, height - metrics.descent()),
                         footer);
    };

    startPage();
    qsizetype onPage = 0;
    forEachRow(text, columns, [&](const QString& row) {
        // A new page is started only when a row needs one, so a text that exactly fills its last
        // page leaves no blank page, matching the count from the first pass.
        if (onPage == rowsPerPage) {
            startPage();
            onPage = 0;
        }
        painter.drawText(QPointF(0, bodyTop + onPage * rowHeight + metrics.ascent()), row);
        ++onPage;
    });
    // end() reports whether the job could be finished on the printer.
    return painter.end();
}
