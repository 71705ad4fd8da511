/*
 * Renders rows as lines of the simulator's trace and writes them to a file. `line` picks one of
 * three shapes by direction, faults and kind, using ByteText::readable for the bytes and the local
 * `what` and `reading` for the closing words. `document` puts header comments and a time column
 * around the lines, and `save` writes it through QSaveFile, so a failed write leaves the file at
 * `path` as it was.
 */
#include "BusTrace.h"

#include "BusRowText.h"
#include "ByteText.h"

#include <QSaveFile>

#include <cstdio>

namespace {

QByteArray quoted(const QByteArray& address)
{
    return '\'' + address + '\'';
}

// The simulator's own words for a frame it received.
QByteArray what(const BusRow& row)
{
    switch (row.kind) {
    case BusRow::Kind::Enquiry:
        // An enquiry without an address is still a poll, marked as unaddressed.
        return row.address.isEmpty() ? "poll (unaddressed)" : "poll " + row.address;
    case BusRow::Kind::Key:
        return "key " + row.payload;
    case BusRow::Kind::ClockRead:
        return "clock read";
    case BusRow::Kind::ClockSet:
        // The first eight payload bytes are left out of the words.
        return "clock set " + ByteText::readable(row.payload.mid(8));
    default:
        return "unknown";
    }
}

QByteArray reading(const BusRow& row)
{
    QByteArray text = BusRowText::kind(row.kind).toLatin1();
    if (row.hasFault())
        text += ", " + BusRowText::faults(row.faults).toLatin1();
    return text;
}

} // namespace

QByteArray BusTrace::line(const BusRow& row)
{
    // Received rows are written as the unit saw them, under the unit polled at the time rather
    // than the row's own address.
    if (row.direction == BusRow::Direction::Received)
        return "TX " + quoted(row.polled) + " wire " + ByteText::readable(row.bytes) + "  " + reading(row);
    // A sent row with a fault, or noise, cannot be written in the frame shape, so all its bytes go
    // out as junk.
    if (row.hasFault() || row.kind == BusRow::Kind::Noise)
        return "RX junk " + ByteText::readable(row.bytes) + "  " + reading(row);
    QByteArray text = "RX 01 " + quoted(row.address) + " 02 ";
    // With an empty payload the line reads "02 03", with nothing between them.
    if (!row.payload.isEmpty())
        text += ByteText::readable(row.payload) + ' ';
    return text + "03  " + what(row);
}

QByteArray BusTrace::document(const BusRows& rows, const QDateTime& start, qint64 dropped,
                             const QString& filters)
{
    QByteArray out = "# tavrix bus monitor, started " +
                     start.toString(Qt::ISODateWithMs).toLatin1() + "\n";
    out += "# RX: sent by the console; TX: received by it, for the unit polled\n";
    if (dropped > 0)
        out += "# " + QByteArray::number(dropped) + " older rows were dropped before these\n";
    // A reader must not take a filtered trace for the whole bus.
    if (!filters.isEmpty())
        out += "# only the rows that passed the filters: " + filters.simplified().toUtf8() + "\n";
    char stamp[32];
    for (const BusRow& row : rows) {
        // Milliseconds since the start, right-aligned to nine characters with three decimals:
        // 1234.5 becomes " 1234.500 ".
        std::snprintf(stamp, sizeof stamp, "%9.3f ", row.timeMs);
        out += stamp + line(row) + '\n';
    }
    return out;
}

bool BusTrace::save(const QString& path, const BusRows& rows, const QDateTime& start,
                    qint64 dropped, QString* error, const QString& filters)
{
    QSaveFile file(path);
    const QByteArray content = document(rows, start, dropped, filters);
    // A short write counts as a failure too; commit is then never reached, so the target is not
    // replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
