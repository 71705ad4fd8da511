/*
 * Lays out the status panel for 64 units, giving each a caption "Add " plus addressText of the
 * unit and its controls through StatusPanel::addUnit.
 */
#include "frmStatus.h"

#include "Layout.h"
#include "link/BusFrame.h"

frmStatus::frmStatus(QWidget* parent) : StatusPanel(parent)
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("Status 64 Unit"));
    setFixedSize(Layout::size(6360, 7785));
    // Column c holds units 16c .. 16c+15, top to bottom.
    for (int unit = 0; unit < 64; ++unit) {
        // Unit 37 lands in column 2, row 5, at left 120 + 1680 × 2 = 3480 and top 120 + 480 × 5 =
        // 2520.
        const int column = unit / 16;
        const int row = unit % 16;
        addUnit(unit, QStringLiteral("Add ") + QString::fromLatin1(addressText(unit)), this, 0, 0,
                120 + 1680 * column, 120 + 480 * row, 735, 960 + 1680 * column);
    }
}
