#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>
#include <bitset>

class QSettings;

// The units a site has, from the optional [Units] section of the settings
// file: "NN=name" gives unit NN a name, "Expected=1,2,5-8" lists the
// addresses where a unit is installed, "High=12,20" and "Low=3,5-8" (and
// "Medium=", the default) give units' alarms a priority. Names are an
// operator's text: shown next to the address, never interpreted (control
// characters become blanks). Without the section every unit is only its
// address, none is expected and every alarm is of medium priority.
class SiteUnits {
public:
    static constexpr int maxNameLength = 60;
    // An alarm's priority: 1 is the most urgent.
    enum Priority { High = 1, Medium = 2, Low = 3 };
    static constexpr int defaultPriority = Medium;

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

    void setPriority(int unit, int priority);
    int priority(int unit) const;
    // "High", "Medium", "Low" (the keys' names); "Medium" for anything else.
    static QString priorityText(int priority);

    // "Address 12", or "Address 12 (Boiler room)" for a named unit.
    QString label(int unit) const;

    // The name as the console shows it: no control characters, blanks
    // simplified, at most maxNameLength characters.
    static QString cleanName(const QString& text);

private:
    std::array<QString, 64> m_names;
    std::bitset<64> m_expected;
    std::array<quint8, 64> m_priorities = filledWith(defaultPriority);

    static constexpr std::array<quint8, 64> filledWith(int value)
    {
        std::array<quint8, 64> all{};
        for (quint8& one : all)
            one = quint8(value);
        return all;
    }
};

Q_DECLARE_METATYPE(SiteUnits)
