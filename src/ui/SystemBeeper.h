/*
 * Beeps through QApplication::beep, the platform's standard alert sound.
 */
#pragma once

#include "monitor/Beeper.h"

#include <QApplication>

class SystemBeeper : public Beeper {
public:
    void beep() override { QApplication::beep(); }
};
