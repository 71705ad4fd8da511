#pragma once

#include "DocumentPrinter.h"

#include <memory>

class QPrinter;

// Prints on the printer that the printer dialog set up. Page layout: the text
// window's font, the printer's margins, long lines wrapped, a new page when
// one is full.
class QtDocumentPrinter : public DocumentPrinter {
public:
    QtDocumentPrinter();
    ~QtDocumentPrinter() override;

    // Made on first use: asking the print system for its printers takes a moment.
    QPrinter& printer();

    void printDocument(const QString& text) override;

    // Paints the text as one document on any printer (a PDF file too).
    // False when the printer cannot start the document.
    static bool printText(QPrinter& printer, const QString& text);

private:
    std::unique_ptr<QPrinter> m_printer;
};
