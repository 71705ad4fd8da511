#pragma once

#include "ui/DocumentPrinter.h"
#include "ui/QtDocumentPrinter.h"

#include <QPrinter>
#include <QString>
#include <QStringList>

// Prints each job to its own PDF file (job1.pdf, job2.pdf, ... in the folder)
// with the real page layout, and records the caption and text handed to every job.
class PdfDocumentPrinter : public DocumentPrinter {
public:
    explicit PdfDocumentPrinter(const QString& folder) : m_folder(folder) {}

    void printDocument(const QString& caption, const QString& printedAt, const QString& text) override
    {
        jobs << text;
        captions << caption;
        stamps << printedAt;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString file = m_folder + QStringLiteral("/job%1.pdf").arg(jobs.size());
        printer.setOutputFileName(file);
        if (QtDocumentPrinter::printText(printer, caption, printedAt, text))
            files << file;
    }

    QStringList jobs;
    QStringList captions;
    QStringList stamps;
    QStringList files;

private:
    QString m_folder;
};
