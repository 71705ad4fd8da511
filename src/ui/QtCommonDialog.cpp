/*
 * Carries out the common dialog control's Open and Printer requests on Qt's QFileDialog and
 * QPrintDialog. Each dialog is parented to whatever window the owner function returns when it is
 * called. The settings come from the CommonDialog base and go back to it: the filter list, the
 * 1-based filter index and the file name for Open, and the copy count for the printer.
 */
#include "QtCommonDialog.h"

#include "QtDocumentPrinter.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// Example: a pair with description "Logs" and pattern "*.log" becomes "Logs (*.log)", while "Logs
// (*.log)" is used as it stands.
QString qtNameFilter(const CommonDialog::FilterPair& pair)
{
    // Qt takes the patterns from the parentheses of the text it shows.
    if (pair.description.contains(QLatin1Char('(')))
        return pair.description;
    return pair.description + QStringLiteral(" (") + pair.pattern + QLatin1Char(')');
}

} // namespace

QtCommonDialog::QtCommonDialog(QtDocumentPrinter& printer, std::function<QWidget*()> owner)
    : m_printer(printer), m_owner(std::move(owner))
{
}

bool QtCommonDialog::runOpenDialog()
{
    QFileDialog dialog(m_owner ? m_owner() : nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name may be typed, as in the classic dialog; one that cannot be read fails later.
    dialog.setFileMode(QFileDialog::AnyFile);

    const QList<FilterPair> pairs = filterPairs();
    QStringList nameFilters;
    for (const FilterPair& pair : pairs)
        nameFilters << qtNameFilter(pair);
    dialog.setNameFilters(nameFilters);

#ifndef Q_OS_WIN
    // "*.*" means every file where these logs come from; Qt's pattern wants a dot.
    const auto everyFileForStarDotStar = [&dialog, pairs, nameFilters](const QString& chosen) {
        // The chosen text is mapped back to its pair by position; nameFilters was built from pairs
        // in the same order, so the indexes match.
        const qsizetype index = nameFilters.indexOf(chosen);
        auto* model = dialog.findChild<QFileSystemModel*>();
        if (model && index >= 0 && pairs.at(index).pattern == QLatin1String("*.*"))
            model->setNameFilters({QStringLiteral("*")});
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, everyFileForStarDotStar);
#endif
    // filterIndex() counts from 1: 2 selects the second filter, and 0 or a value past the list
    // leaves Qt's default. The model filter is also applied directly, so the starting filter gets
    // the same treatment as one the user picks.
    if (filterIndex() >= 1 && filterIndex() <= nameFilters.size()) {
        dialog.selectNameFilter(nameFilters.at(filterIndex() - 1));
#ifndef Q_OS_WIN
        everyFileForStarDotStar(nameFilters.at(filterIndex() - 1));
#endif
    }
    dialog.selectFile(fileName());

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // Only the first selected file counts, and it is stored with the platform's own separators.
    setFileName(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
    return true;
}

bool QtCommonDialog::runPrinterDialog()
{
    QPrinter& printer = m_printer.printer();
    // The base's copy count goes into the dialog and is read back only on OK, so Cancel leaves the
    // base's value unchanged.
    printer.setCopyCount(copies());
    QPrintDialog dialog(&printer, m_owner ? m_owner() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    setCopies(printer.copyCount());
    return true;
}
