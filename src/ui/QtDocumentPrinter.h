#pragma once

#include "DocumentPrinter.h"

#include <memory>

class QPrinter;

// Prints on the printer that the printer dialog set up. Page layout, inside
// the printer's margins: a header with the caption at the left and the time
// of printing at the right over a rule, the text in a fixed-width font with
// long lines wrapped at the page's width, and "Page n of m" centred at the
// foot.
class QtDocumentPrinter : public DocumentPrinter {
public:
    QtDocumentPrinter();
    ~QtDocumentPrinter() override;

    // Made on first use: asking the print system for its printers takes a moment.
    QPrinter& printer();

    void printDocument(const QString& caption, const QString& printedAt, const QString& text) override;

    // Paints the pages as one document on any printer (a PDF file too).
    // False when the printer cannot start the document.
    static bool printText(QPrinter& printer, const QString& caption, const QString& printedAt,
                          const QString& text);

private:
    std::unique_ptr<QPrinter> m_printer;
};
