#pragma once

#include "StatusPanel.h"

// The status panel of the address range 00 to 63: four columns of sixteen.
class frmStatus : public StatusPanel {
    Q_OBJECT
public:
    explicit frmStatus(QWidget* parent = nullptr);
};
