#pragma once

#include "DamageRule.h"

#include <QList>

#include <optional>

// Decides which of a unit's replies go out spoiled.
class DamagePlan {
public:
    explicit DamagePlan(const QList<DamageRule>& rules);

    // replyNumber counts the unit's replies from 1.
    std::optional<DamageKind> forReply(int replyNumber, qint64 nowMs);

private:
    QList<DamageRule> m_rules;
    QList<bool> m_fired;
};
