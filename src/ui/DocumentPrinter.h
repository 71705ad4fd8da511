#pragma once

#include <QString>

// The printer the printer dialog chose last.
class DocumentPrinter {
public:
    virtual ~DocumentPrinter() = default;

    // Sends the text and ends the document: one print job. Each page is
    // headed with the window's caption and the time of printing
    // ("01-31-2024 10:00:00").
    virtual void printDocument(const QString& caption, const QString& printedAt,
                               const QString& text) = 0;
};
