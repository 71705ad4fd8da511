/*
 * Converts twip measurements to pixels for the primary screen and picks fonts, falling back to a
 * system font when a family is missing. It also centres a top-level window on its screen and
 * reparents a window to an owner as a dialog-type window, showing it again if it was visible.
 */
#include "Layout.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

namespace Layout {

int px(int twips)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 96 dpi is assumed, so 15 twips make one pixel.
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    // Worked: 1440 twips at 96 dpi is 1440 / 15 = 96 px; at 144 dpi it is 144 px.
    return qRound(twips / 15.0 * dpi / 96.0);
}

QRect rect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

QSize size(int width, int height)
{
    return QSize(px(width), px(height));
}

QFont font(const QString& family, double pointSize, bool bold)
{
    QFont result;
    if (QFontDatabase::hasFamily(family)) {
        result.setFamily(family);
    } else {
        // Only this family maps to the fixed-pitch system font; any other missing family gets the
        // general one.
        const bool mono = family == QLatin1String("Courier New");
        result = QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont
                                                : QFontDatabase::GeneralFont);
    }
    result.setPointSizeF(pointSize);
    result.setBold(bold);
    return result;
}

} // namespace Layout

#include <QWidget>

namespace Layout {

void centre(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void ownBy(QWidget* window, QWidget* owner)
{
    if (!window || !owner || window->parentWidget() == owner)
        return;
    const bool wasVisible = window->isVisible();
    // X11 window managers keep only dialog-type windows above their owner
    // (WM_TRANSIENT_FOR); the window's own title bar buttons stay as they were.
    window->setParent(owner, (window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    if (wasVisible)
        window->show(); // a new parent hides the window
}

} // namespace Layout
