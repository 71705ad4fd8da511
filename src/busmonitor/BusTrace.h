#pragma once

#include "BusRow.h"

#include <QDateTime>
#include <QString>

// Rows written as the field-unit simulator's trace, so one reader serves both
// and the simulator can play a recording back. Directions keep the units'
// view: "RX" is what the console sent, "TX" what it received.
//   T RX 01 'AA' 02 PAYLOAD 03  WHAT      a frame the console sent
//   T RX junk BYTES  WHAT                 sent bytes that make no whole frame
//   T TX 'PP' wire BYTES  WHAT            bytes received, all of them, for the
//                                         unit PP polled when they came
namespace BusTrace {

// The line of one row, without the time and the line end.
QByteArray line(const BusRow& row);
// The whole file: header comments, then one timed line per row. `filters`
// names the filters the rows were chosen by; empty: every row kept.
QByteArray document(const BusRows& rows, const QDateTime& start, qint64 dropped,
                    const QString& filters = QString());
// False, with the reason, when the file cannot be written.
bool save(const QString& path, const BusRows& rows, const QDateTime& start, qint64 dropped,
          QString* error, const QString& filters = QString());

} // namespace BusTrace
