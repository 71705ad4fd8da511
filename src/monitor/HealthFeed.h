#pragma once

#include "HealthSnapshot.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Hands copies of the reply accounting on, at most four times a second
// however busy the bus is, and only after something was counted.
class HealthFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMs = 250;

    // `unitCount` gives the units of the current address range.
    HealthFeed(UnitHealth& health, std::function<int()> unitCount, QObject* parent = nullptr);

    // Sends a copy now, changed or not (a new range, a new window).
    void refresh();

signals:
    void snapshotTaken(const HealthSnapshot& snapshot);

private:
    void onHealthChanged();

    UnitHealth& m_health;
    std::function<int()> m_unitCount;
    QTimer m_timer;
};
