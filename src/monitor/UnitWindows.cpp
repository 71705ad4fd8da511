#include "UnitWindows.h"

#include "link/BusFrame.h"
#include "link/ThreadCheck.h"
#include "link/UnitTable.h"

namespace {

const QString unitCaptionPrefix = QStringLiteral("Address ");

} // namespace

UnitWindows::UnitWindows(UnitTable& units, QObject* parent) : QObject(parent), m_units(units)
{
}

QString UnitWindows::captionOf(int unit)
{
    return unitCaptionPrefix + QString::fromLatin1(addressText(unit));
}

void UnitWindows::windowOpened(int unit)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!UnitTable::isUnit(unit))
        return;
    m_units[unit].windowOpen = 1;
    emit windowOpenChanged(unit, true);
}

void UnitWindows::windowClosing(const QString& caption)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Only a caption "Address NN" names a unit; a file window's path touches nothing.
    const qsizetype at = caption.indexOf(unitCaptionPrefix);
    if (at < 0)
        return;
    int unit = -1;
    if (!parseDecimal(caption.mid(at + unitCaptionPrefix.size()).toLatin1(), &unit))
        return;

    // Each step on its own: a unit beyond the panel's buttons still frees its window.
    emit buttonEnabled(unit);
    if (UnitTable::isUnit(unit)) {
        m_units[unit].windowOpen = 0;
        emit windowOpenChanged(unit, false);
    }
    emit statusPanelShown();
}
