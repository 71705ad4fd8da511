#pragma once

#include "publish/UnitStateSnapshot.h"

#include <QtGlobal>

#include <array>

// Decides when a unit's retained state goes to the broker. What a person sees
// of a unit (its lamp, alarm, acknowledgement, lost or missing, name: every
// field of the state but its counters and last answer) goes out as soon as it
// changes; the counters and the last answer change at every poll, so they go
// out at most once per `counterInterval` per unit, and not at all when they
// did not change. A reader of many buses then gets a message when something
// shows, not a stream of counters.
class UnitStatePacer {
public:
    static constexpr qint64 defaultCounterIntervalMs = 10 * 1000;
    static constexpr int units = 64;

    explicit UnitStatePacer(qint64 counterIntervalMs = defaultCounterIntervalMs)
        : m_counterIntervalMs(counterIntervalMs)
    {
    }

    // `state` is the unit's state as it would be published now, `nowMs` a
    // steady clock. True when it is to go out now; it then counts as published.
    bool take(int unit, const UnitStateSnapshot& state, qint64 nowMs);

private:
    struct Published {
        UnitStateSnapshot state;
        qint64 atMs = 0;
        bool any = false;
    };
    qint64 m_counterIntervalMs;
    std::array<Published, units> m_published;
};
