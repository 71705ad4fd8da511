/*
 * Sets up the window that both status panels share and adds each unit's button and lamp to it.
 * Subclasses call addUnit once per unit, in unit order. The button and lamp are appended to
 * cmbAddress and shpStatus, and their list index is what other code uses as the unit number.
 */
#include "StatusPanel.h"

#include "Layout.h"
#include "StatusLamp.h"

#include <QPushButton>

namespace {
// Row height and lamp width in twips, turned into pixels by Layout::rect.
constexpr int rowHeight = 375;
constexpr int lampWidth = 195;
} // namespace

StatusPanel::StatusPanel(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setFont(Layout::font(QStringLiteral("MS Sans Serif"), 8.25));
}

void StatusPanel::addUnit(int unit, const QString& caption, QWidget* container, int originLeft,
                          int originTop, int buttonLeft, int buttonTop, int buttonWidth,
                          int lampLeft)
{
    auto* button = new QPushButton(caption, container);
    button->setObjectName(QStringLiteral("cmbAddress%1").arg(unit));
    // The positions are given in window coordinates and moved into the container's coordinates by
    // subtracting its origin.
    button->setGeometry(
        Layout::rect(buttonLeft - originLeft, buttonTop - originTop, buttonWidth, rowHeight));
    // The unit is captured by value, so each button reports its own unit.
    connect(button, &QPushButton::clicked, this, [this, unit] { emit addressClicked(unit); });
    cmbAddress << button;

    auto* lamp = new StatusLamp(container);
    lamp->setObjectName(QStringLiteral("shpStatus%1").arg(unit));
    lamp->setGeometry(Layout::rect(lampLeft - originLeft, buttonTop - originTop, lampWidth, rowHeight));
    shpStatus << lamp;
}
