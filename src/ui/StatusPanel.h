#pragma once

#include <QList>
#include <QWidget>

class QPushButton;
class StatusLamp;

// What the two status panels share: one button and one lamp per unit,
// indexed by unit number, in a fixed top-level window with only a close box.
// A click on button n asks for unit n's window.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    // Control arrays: the button and the lamp with index n belong to unit n.
    QList<QPushButton*> cmbAddress;
    QList<StatusLamp*> shpStatus;

    int unitCount() const { return static_cast<int>(cmbAddress.size()); }

signals:
    void addressClicked(int unit);

protected:
    explicit StatusPanel(QWidget* parent = nullptr);

    // Unit n's button and lamp, geometry in twips relative to `container`'s
    // origin at (originLeft, originTop) in window coordinates.
    void addUnit(int unit, const QString& caption, QWidget* container, int originLeft,
                 int originTop, int buttonLeft, int buttonTop, int buttonWidth, int lampLeft);
};
