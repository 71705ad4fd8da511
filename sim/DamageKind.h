#pragma once

#include <QByteArray>
#include <QList>

// Ways a reply can be spoiled on purpose, to show the console's handling of bad bytes.
enum class DamageKind {
    MissingEtx, // the frame never ends: the console takes the next reply as its payload
    BadAddress, // address "6x": a digit and a letter
    Address64,  // address "64": digits, but beyond the last unit
    NoStx,      // the third byte after SOH is not STX
    Noise,      // a few stray bytes before an intact reply
};

namespace DamageKinds {
QByteArray name(DamageKind kind);
bool fromName(const QByteArray& name, DamageKind* kind);
QList<QByteArray> allNames();
} // namespace DamageKinds
