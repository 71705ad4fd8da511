#pragma once

#include "DamageKind.h"

// When a unit spoils a reply: every Nth reply, or once at the first reply
// at or after a given time.
struct DamageRule {
    DamageKind kind = DamageKind::MissingEtx;
    int every = 0;             // 0: not periodic
    double atSeconds = -1.0;   // negative: not timed
};
