#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QVector>

// One row of the bus monitor: a frame, or bytes that make no frame, as they
// went over the wire, with what the monitor made of them.
struct BusRow {
    enum class Direction { Sent, Received };

    enum class Kind {
        Enquiry,
        Nak,
        Text,
        Empty,
        AlarmReport,
        AlarmClear,
        Key,
        ClockSet,
        ClockRead,
        ClockReply,
        TerminalOutput,
        Noise,
        Unknown,
    };

    // What is wrong with it; several may hold at once.
    enum Fault {
        NoFault = 0,
        NoStx = 1,        // the third byte after SOH is not STX
        NoEtx = 2,        // cut by the next SOH, or never ended
        NotAUnit = 4,     // the address characters name no unit 00..63
        OtherUnit = 8,    // a reply naming a unit other than the one polled
        Late = 16,        // a reply of the unit polled before, after the next enquiry went out
    };

    qint64 sequence = 0;   // numbered by the tap from 1; 0: not kept by a tap
    double timeMs = 0;     // since the tap started
    Direction direction = Direction::Received;
    QByteArray bytes;      // every byte, as on the wire
    QByteArray address;    // the address characters as on the wire; empty when none
    QByteArray payload;    // between STX and ETX (for a reply with its trailing byte)
    QByteArray polled;     // received rows: the address of the enquiry they answer
    Kind kind = Kind::Unknown;
    int faults = NoFault;

    // The unit the address names, or -1.
    int unit() const;
    bool hasFault() const { return faults != NoFault; }
};

using BusRows = QVector<BusRow>;

Q_DECLARE_METATYPE(BusRow)
