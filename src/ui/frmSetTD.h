#pragma once

#include "maintenance/ClockSetup.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;

// The clock set-up window: date and time lists, the unit list and the two
// clock buttons. It shows the clock set-up's selections and forwards clicks,
// each with the visit it is shown for; whether it exists or shows is the
// clock set-up's word (on the bus thread), not the window's.
class frmSetTD : public QWidget {
    Q_OBJECT
public:
    explicit frmSetTD(ClockSetup& setup, QWidget* parent = nullptr);

    std::array<QComboBox*, 4> ComboDate;
    QComboBox* ComboMonth;
    QComboBox* ComboYear;
    QComboBox* ComboHour;
    QComboBox* ComboMinute;
    QComboBox* ComboSecond;
    std::array<QComboBox*, 1> ComboID;
    std::array<QLabel*, 3> Label1{}; // "/" separators; index 0 is not used
    std::array<QLabel*, 2> Label2;   // ":" separators
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QPushButton* cmdSet;
    QPushButton* cmdRead;

    QComboBox* list(ClockSetup::List which) const;

    // What the clock set-up holds; the window shows it.
    void showSelections(const ClockSetup::Selections& selections);
    // The clock set-up's visit this window shows; its commands carry it.
    void setVisit(int visit) { m_visit = visit; }
    int visit() const { return m_visit; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QComboBox* addList(ClockSetup::List which, int left, int top, int firstValue);
    void showDayList(int which);
    QLabel* addLabel(const QString& text, int left, int top, int width, int height,
                     double pointSize);

    ClockSetup& m_setup;
    int m_visit = 0;
    std::array<QComboBox*, ClockSetup::ListCount> m_lists{};
};
