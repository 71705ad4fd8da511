#pragma once

#include <QByteArray>

// What the tap saw between two hand-overs, in one array written as cheaply as
// it can be: each received byte as it came, and between them, behind an
// escape byte, the marks where the time or the mode changed and the frames
// sent. Cutting it into rows is left to the keeper.
//
//   byte b (not the escape)         a byte received
//   escape escape                   the escape byte received
//   escape 'M' time(double) mode(1) the bytes from here on came at `time` ms
//                                   since the tap started; mode 1: read in
//                                   a maintenance mode
//   escape 'F' size(qint32) bytes   a frame sent
struct BusTape {
    static constexpr char escape = char(0xFF);
    static constexpr char markTag = 'M';
    static constexpr char frameTag = 'F';

    QByteArray events;
    double endMs = 0; // when the tape was handed over: all seen before is in it
};
