#pragma once

#include "UnitScript.h"

#include <QByteArray>
#include <QMap>

#include <optional>

// The units on the simulated bus, by address, and what each one does.
class Scenario {
public:
    // The demo bus: seven talking units, one silent, one alarming now and then.
    static Scenario lively();

    UnitScript& unit(int address); // added on first use
    const QMap<int, UnitScript>& units() const { return m_units; }
    bool isEmpty() const { return m_units.isEmpty(); }

    std::optional<quint32> seed;

    // One line per unit, for the start-up message and the trace header.
    QByteArray summary() const;

private:
    QMap<int, UnitScript> m_units;
};
