#pragma once

#include <QByteArray>

// What the reply parser shows: a unit's status lamp and its live text window.
// The windows implement it; the core names the lamp's state, not its pixels.
class UnitDisplay {
public:
    enum class Lamp { Red, Yellow, Green, Blue };

    virtual ~UnitDisplay() = default;
    // The lamp of the unit on the status panel of the current address range.
    virtual void setLamp(int unit, Lamp lamp) = 0;
    // Appends the line and CR LF at the end of the unit's open window.
    virtual void appendLine(int unit, const QByteArray& line) = 0;
};
