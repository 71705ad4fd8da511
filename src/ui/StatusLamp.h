#pragma once

#include <QColor>
#include <QWidget>

#include "monitor/UnitDisplay.h"

// A unit's status lamp: a filled circle, as wide as its box, centred in it.
class StatusLamp : public QWidget {
    Q_OBJECT
public:
    explicit StatusLamp(QWidget* parent = nullptr);

    // The colour that shows a lamp state: red, yellow, green or blue.
    static QColor colorOf(UnitDisplay::Lamp lamp);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
