/*
 * Lays out the 32-unit status panel inside the group box "32 Address". Each unit's controls are
 * parented to the frame and added through StatusPanel::addUnit, which is also given the frame's
 * own position.
 */
#include "frmStatus32.h"

#include "Layout.h"
#include "link/BusFrame.h"

#include <QGroupBox>

namespace {
constexpr int frameLeft = 120;
constexpr int frameTop = 0;
} // namespace

frmStatus32::frmStatus32(QWidget* parent) : StatusPanel(parent)
{
    setObjectName(QStringLiteral("frmStatus32"));
    setWindowTitle(QStringLiteral("Status 32 Unit"));
    setFixedSize(Layout::size(5385, 4560));

    Frame = new QGroupBox(QStringLiteral("32 Address"), this);
    Frame->setGeometry(Layout::rect(frameLeft, frameTop, 5175, 4455));
    // Column c holds units 8c .. 8c+7, top to bottom; the controls sit in the frame.
    for (int unit = 0; unit < 32; ++unit) {
        // Unit 13 lands in column 1, row 5, at left 240 + 1320 = 1560 and top 480 + 480 × 5 = 2880
        // within the frame.
        const int column = unit / 8;
        const int row = unit % 8;
        addUnit(unit, QStringLiteral("Add") + QString::fromLatin1(addressText(unit)), Frame,
                frameLeft, frameTop, 240 + 1320 * column, 480 + 480 * row, 615,
                960 + 1320 * column);
    }
}
