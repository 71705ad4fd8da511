#pragma once

#include "DamageKind.h"

#include <QByteArray>

class QRandomGenerator;

// Reply frames as a unit sends them: SOH, two address digits, STX, payload,
// one trailing byte, ETX.
namespace ReplyFrames {

QByteArray reply(const QByteArray& address, const QByteArray& payload);
QByteArray nothingToReport(const QByteArray& address); // NAK payload
QByteArray damaged(DamageKind kind, const QByteArray& address, QRandomGenerator& random);

// The byte before ETX. The console discards it unread; it varies with the
// content, like a unit's check byte, and is always printable (never ETX).
char trailingByte(const QByteArray& address, const QByteArray& payload);

} // namespace ReplyFrames
