/*
 * Draws a unit's status lamp as an antialiased circle with a black outline, filled with its
 * current colour, and maps lamp states to colours. Mouse events pass through the lamp to the
 * widget under it. setColor repaints only when the colour really changes, and a new lamp starts
 * red.
 */
#include "StatusLamp.h"

#include <QPainter>

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent), m_color(255, 0, 0)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor StatusLamp::colorOf(UnitDisplay::Lamp lamp)
{
    switch (lamp) {
    case UnitDisplay::Lamp::Yellow:
        return QColor(255, 255, 0);
    case UnitDisplay::Lamp::Green:
        return QColor(0, 255, 0);
    case UnitDisplay::Lamp::Blue:
        return QColor(0, 0, 255);
    case UnitDisplay::Lamp::Red:
        break;
    }
    // Red serves both for the Red state and for any value that matches none of the cases.
    return QColor(255, 0, 0);
}

void StatusLamp::setColor(const QColor& color)
{
    // Most replies repeat the colour the lamp has already; only a change repaints.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void StatusLamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel less than the smaller side keeps the 1-pixel outline inside the widget.
    const int diameter = qMin(width(), height()) - 1;
    QRectF circle(0, 0, diameter, diameter);
    circle.moveCenter(QRectF(rect()).center());
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_color);
    painter.drawEllipse(circle);
}
