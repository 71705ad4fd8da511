#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>
#include <bitset>

class QSettings;

// The units a site has, from the optional [Units] section of the settings
// file: "NN=name" gives unit NN a name, "Expected=1,2,5-8" lists the
// addresses where a unit is installed. Names are an operator's text: shown
// next to the address, never interpreted (control characters become blanks).
// Without the section every unit is only its address and none is expected.
class SiteUnits {
public:
    static constexpr int maxNameLength = 60;

    // Reads [Units]. Each entry that cannot be used is told once in
    // `problems`, as a journal sentence; the others are used.
    // `section` is the bus's own where one file serves several (BusIdentity::group).
    static SiteUnits fromSettings(QSettings& settings, QStringList* problems = nullptr,
                                  const QString& section = QStringLiteral("Units"));

    void setName(int unit, const QString& name);
    QString name(int unit) const;
    void setExpected(int unit, bool expected = true);
    bool isExpected(int unit) const;
    // An Expected list was given: units outside it are addresses nobody installed.
    bool hasExpectedList() const { return m_expected.any(); }

    // "Address 12", or "Address 12 (Boiler room)" for a named unit.
    QString label(int unit) const;

    // The name as the console shows it: no control characters, blanks
    // simplified, at most maxNameLength characters.
    static QString cleanName(const QString& text);

private:
    std::array<QString, 64> m_names;
    std::bitset<64> m_expected;
};

Q_DECLARE_METATYPE(SiteUnits)
