/*
 * Holds the simulated units by address and builds the demo bus. unit() creates a unit the first
 * time it is named, so parsers and options can add plans to any address in any order. summary()
 * writes one line per unit in ascending address order.
 */
#include "Scenario.h"

#include "DamageKind.h"

namespace {

void addLines(Scenario& scenario, int address, double every, double from,
              const QByteArray& pattern) {
    // Appends, so two calls for one address (unit 1 here) give it two separate line plans.
    scenario.unit(address).lines.append(LinePlan{every, from, pattern});
}

QByteArray seconds(double value) {
    // Six significant digits with no trailing zeros: 2.5 prints "2.5" and 60 prints "60".
    return QByteArray::number(value, 'g', 6);
}

} // namespace

// Rates are chosen for the real poll cycle: with 64 addresses a unit is asked
// about every 3 s and gives at most 12 bytes per answer, so a line every
// 10-20 s keeps each unit's backlog short.
Scenario Scenario::lively() {
    Scenario s;
    addLines(s, 1, 9, 2, "{time} TEMP HALL {temp} C");
    addLines(s, 1, 60, 30, "{time} HEATING {cycle:ON|OFF}");
    addLines(s, 2, 13, 4, "{time} DOOR NORTH {cycle:OPEN|CLOSED}");
    addLines(s, 3, 11, 1, "{time} COUNT {n}");
    addLines(s, 5, 12, 6, "{time} TEMP {temp} C HUM {r}%");
    addLines(s, 8, 17, 3, "{time} BADGE {r} {pick:ENTRY|EXIT|ENTRY|DENIED}");
    addLines(s, 12, 20, 5, "{time} ZONE 3 OK");
    addLines(s, 20, 15, 9, "{time} PUMP {cycle:ON|OFF} {r} KPA");
    s.unit(12).alarms.append(AlarmPlan{8, 12, 40, "FIRE ZONE 3", "FIRE ZONE 3 CLEARED"});
    // unit() alone creates unit 7, which has no plans, only the silent flag.
    s.unit(7).silent = true;
    return s;
}

UnitScript& Scenario::unit(int address) {
    auto it = m_units.find(address);
    if (it == m_units.end()) {
        it = m_units.insert(address, UnitScript());
        // The map holds its own default-built element, so the address is written into the stored
        // one through the iterator.
        it->address = address;
    }
    return *it;
}

QByteArray Scenario::summary() const {
    QByteArray text;
    for (const UnitScript& u : m_units) {
        // Pads to two digits: address 7 gives "unit 07:".
        text += "unit " + QByteArray::number(u.address).rightJustified(2, '0') + ':';
        if (u.silent)
            text += " silent";
        for (const LinePlan& l : u.lines)
            text += " lines every " + seconds(l.everySeconds) + " s '" + l.pattern + "';";
        for (const SilencePlan& q : u.silences) {
            text += " silent from " + seconds(q.fromSeconds);
            // A poll count is checked before a duration, in the same order SilencePlan::covers
            // uses; when neither is set the silence lasts for good and no "for" part is written.
            if (q.frames > 0)
                text += " for " + QByteArray::number(q.frames) + " polls";
            else if (q.durationSeconds > 0)
                text += " for " + seconds(q.durationSeconds);
            text += ';';
        }
        for (const AlarmPlan& a : u.alarms) {
            text += " alarm at " + seconds(a.startSeconds) + " for " + seconds(a.durationSeconds);
            if (a.periodSeconds > 0)
                text += " every " + seconds(a.periodSeconds);
            text += ';';
        }
        for (const DamageRule& d : u.damages) {
            text += " damage " + DamageKinds::name(d.kind);
            text += d.every > 0 ? " every " + QByteArray::number(d.every)
                                : " at " + seconds(d.atSeconds);
            text += ';';
        }
        // A unit that is not silent and has no line or alarm plan can only answer NAK.
        if (!u.silent && u.lines.isEmpty() && u.alarms.isEmpty())
            text += " answers NAK only";
        text += '\n';
    }
    return text;
}
