#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// The units whose alarms an operator has shelved, each until its time, with
// who did it and why. A shelf always ends: it is given for at most
// maxMinutes and only with a reason. The time is the caller's (the alarm
// book's clock): due() ends the shelves whose time is up.
class AlarmShelf {
public:
    static constexpr int maxMinutes = 8 * 60;
    static constexpr int maxReasonLength = 200;

    struct Shelf {
        QDateTime since;
        QDateTime until;
        QString reason;
        QString by;
    };

    // Why a shelf of `minutes` with `reason` cannot be given, as the end of a
    // sentence ("a reason is needed"); empty when it can.
    static QString refusal(int minutes, const QString& reason);
    // The reason as kept and journaled: one line, blanks simplified, bounded.
    static QString cleanReason(const QString& reason);

    // Shelves `unit` (a new shelf replaces the one it had).
    void put(int unit, const Shelf& shelf);
    // Ends the unit's shelf; false when it had none.
    bool take(int unit);
    bool isShelved(int unit) const;
    // The unit's shelf; nothing when it has none.
    std::optional<Shelf> shelf(int unit) const;

    // Ends the shelves whose time is up at `now` and names their units.
    QList<int> due(const QDateTime& now);
    // When the next shelf ends; invalid while none stands.
    QDateTime nextEnd() const;

private:
    std::array<std::optional<Shelf>, 64> m_shelves;
};
