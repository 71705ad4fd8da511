#include "DamagePlan.h"

DamagePlan::DamagePlan(const QList<DamageRule>& rules)
    : m_rules(rules), m_fired(rules.size(), false) {}

// A timed rule goes before the periodic ones, so it is not lost under them.
std::optional<DamageKind> DamagePlan::forReply(int replyNumber, qint64 nowMs) {
    for (int i = 0; i < m_rules.size(); ++i) {
        const DamageRule& rule = m_rules.at(i);
        if (rule.atSeconds >= 0 && !m_fired.at(i) && nowMs >= rule.atSeconds * 1000) {
            m_fired[i] = true;
            return rule.kind;
        }
    }
    for (const DamageRule& rule : m_rules)
        if (rule.every > 0 && replyNumber % rule.every == 0)
            return rule.kind;
    return std::nullopt;
}
