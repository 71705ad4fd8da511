#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

// The windows are designed in twips (1/1440 inch) with the classic Windows
// fonts. These helpers map both to this screen: 15 twips per pixel at 96 dpi,
// and a similar installed family where a classic face is missing.
namespace Layout {

int px(int twips);
QRect rect(int left, int top, int width, int height);
QSize size(int width, int height);

// "Courier New" falls back to the monospace family, the others to sans serif.
QFont font(const QString& family, double pointSize, bool bold = false);

} // namespace Layout

class QWidget;
namespace Layout {
// Places a top-level window in the middle of its screen.
void centre(QWidget* window);
// Makes a top-level window owned by (transient for) `owner`, so the window
// manager keeps it above the owner; it stays a window of its own. No owner yet:
// nothing changes.
void ownBy(QWidget* window, QWidget* owner);
} // namespace Layout
