#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

// What the console knows of one unit address.
struct UnitRecord {
    qint16 windowOpen = 0;
    qint16 alarm = 0;
    // Text received from the unit and not yet cut into complete lines.
    QByteArray rxBuffer;
};

// 64 records indexed by unit address 0..63, whatever the address range.
class UnitTable {
public:
    static constexpr int Size = 64;

    UnitRecord& operator[](int unit) { return m_units[static_cast<size_t>(unit)]; }
    const UnitRecord& operator[](int unit) const { return m_units[static_cast<size_t>(unit)]; }

    static bool isUnit(int unit) { return unit >= 0 && unit < Size; }

    auto begin() { return m_units.begin(); }
    auto end() { return m_units.end(); }

private:
    std::array<UnitRecord, Size> m_units;
};
