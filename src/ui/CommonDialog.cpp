/*
 * Turns the filter string into pairs and maps a cancelled dialog to the cancelError rule.
 */
#include "CommonDialog.h"

QList<CommonDialog::FilterPair> CommonDialog::filterPairs() const
{
    QList<FilterPair> pairs;
    const QStringList parts = m_filter.split(QLatin1Char('|'));
    // An unpaired last part is dropped: "A|*.a|B" gives one pair.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        pairs.append({parts.at(i), parts.at(i + 1)});
    return pairs;
}

bool CommonDialog::showOpen()
{
    if (runOpenDialog())
        return true;
    m_fileName.clear();
    return !m_cancelError;
}

bool CommonDialog::showPrinter()
{
    if (runPrinterDialog())
        return true;
    return !m_cancelError;
}
