#include "DocumentCommands.h"

#include "CommonDialog.h"
#include "DocumentPrinter.h"
#include "Mdimain.h"
#include "TextLogView.h"
#include "frmDocument.h"
#include "link/Clock.h"
#include "monitor/DailyLog.h"
#include "monitor/TextFileLoad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

const QString DocumentCommands::openFilter =
    QStringLiteral("All Files(*.*)|*.*|Text Files(*.txt)|*.txt|Raw Files(*.raw)|*.raw");

DocumentCommands::DocumentCommands(Mdimain& main, CommonDialog& dialog, DocumentPrinter& printer,
                                   const Clock& clock, QObject* parent)
    : QObject(parent), m_main(main), ComDialog(dialog), m_printer(printer), m_clock(clock)
{
}

void DocumentCommands::open()
{
    // Preset: today's log folder.
    ComDialog.setFileName(QDir::toNativeSeparators(
        DailyLog::logRoot() + QLatin1Char('/') + QString::fromLatin1(dateText(m_clock.now().date()))));
    ComDialog.setFilter(openFilter);
    ComDialog.setFilterIndex(1);
    if (!ComDialog.showOpen())
        return;

    const QString path = ComDialog.fileName();
    // A cancelled dialog leaves no name. Only a plain file is read: a folder
    // cannot be, and a device or a pipe might never end.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    auto file = std::make_unique<QFile>(path);
    // Read in pieces on demand from here on: no buffer of the file's own.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;

    auto* load = new TextFileLoad(std::move(file), this);
    connect(load, &TextFileLoad::finished, this, [this, load, path] { showFileWindow(load, path); });
    ++m_pendingLoads;
    load->start();
}

void DocumentCommands::showFileWindow(TextFileLoad* load, const QString& path)
{
    --m_pendingLoads;
    load->deleteLater();
    if (!load->ok())
        return; // a read error: no window

    auto* document = new frmDocument;
    document->setWindowTitle(path);
    document->Text->setLines(load->takeLines());
    m_main.addDocument(document);
    emit documentOpened(document);
}

void DocumentCommands::print()
{
    // Taken before the dialog: while it is up, the main window is not the active one.
    const QPointer<frmDocument> document = m_main.activeDocument();
    ComDialog.setCancelError(true);
    if (!ComDialog.showPrinter())
        return;
    const int copies = ComDialog.copies();
    // Every copy says what it is: the window's caption and when it was printed.
    const QDateTime now = m_clock.now();
    const QString printedAt = QString::fromLatin1(dateText(now.date())) + QLatin1Char(' ') +
                              now.time().toString(QStringLiteral("HH:mm:ss"));
    QString caption, text;
    for (int copy = 1; copy <= copies; ++copy) {
        if (!document)
            return; // no text window: nothing is printed
        if (copy == 1) {
            caption = document->windowTitle();
            text = wholeText(document);
        }
        m_printer.printDocument(caption, printedAt, text);
    }
}

QString DocumentCommands::wholeText(frmDocument* document)
{
    return document->Text->toPlainText();
}
