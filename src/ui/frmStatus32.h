#pragma once

#include "StatusPanel.h"

class QGroupBox;

// The status panel of the address range 00 to 31: four columns of eight in
// the frame "32 Address".
class frmStatus32 : public StatusPanel {
    Q_OBJECT
public:
    explicit frmStatus32(QWidget* parent = nullptr);

    QGroupBox* Frame;
};
