#pragma once

#include <QByteArray>

// The six two-digit fields "Set Clock" sends. They follow the lists' selections
// (and the clock at load), never the lists' displayed text.
struct ClockTexts {
    QByteArray dayText;    // "01".."31"
    QByteArray monthText;  // "01".."12"
    QByteArray yearText;   // "00".."99"
    QByteArray hourText;   // "00".."23"
    QByteArray minuteText; // "00".."59"
    QByteArray secondText; // "00".."59"
};
