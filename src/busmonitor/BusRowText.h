#pragma once

#include "BusRow.h"

#include <QDateTime>
#include <QString>

// How a technician reads a row: control characters by name, bytes above 127
// as \xHH, kinds and faults in words.
namespace BusRowText {

// <SOH> <STX> <ETX> <ENQ> <NAK> <ESC> <CR> <LF> by name, other bytes below 32
// and above 126 as \xHH, the rest as they are.
QString named(const QByteArray& bytes);
// Every byte as two hex digits, 16 to a line, with the offset in front.
QString hex(const QByteArray& bytes);
QString direction(BusRow::Direction direction);
QString kind(BusRow::Kind kind);
// The faults joined by ", "; empty without one.
QString faults(int faults);
// hh:mm:ss.zzz of the wall clock, the row's time counted from `start`.
QString time(const BusRow& row, const QDateTime& start);
// What the row shows in the payload column: the payload of a frame, all the
// bytes of anything else.
QString shown(const BusRow& row);
// One line, the columns separated by tabs, for the clipboard.
QString line(const BusRow& row, const QDateTime& start);

} // namespace BusRowText
