#pragma once

#include <QByteArray>

// What a unit puts on the line, and how the trace names it.
struct UnitReply {
    QByteArray bytes; // as written to the line
    QByteArray kind;  // "nak", "text", "damaged <kind>", "screen", "clock"
    QByteArray shown; // the part worth showing: the payload of a text reply, else all bytes
};
