#pragma once

#include <QString>

// The printer the printer dialog chose last.
class DocumentPrinter {
public:
    virtual ~DocumentPrinter() = default;

    // Sends the text and ends the document: one print job.
    virtual void printDocument(const QString& text) = 0;
};
