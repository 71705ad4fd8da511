/*
 * Maps damage kinds to and from their text names through one table, so name, fromName and allNames
 * agree; each lookup is a linear scan over the five entries.
 */
#include "DamageKind.h"

#include <utility>

namespace {

const std::pair<DamageKind, const char*> Names[] = {
    {DamageKind::MissingEtx, "missing-etx"}, {DamageKind::BadAddress, "bad-address"},
    {DamageKind::Address64, "address-64"},   {DamageKind::NoStx, "no-stx"},
    {DamageKind::Noise, "noise"},
};

} // namespace

QByteArray DamageKinds::name(DamageKind kind) {
    for (const auto& entry : Names)
        if (entry.first == kind)
            return entry.second;
    // A kind that is not in the table gives an empty name.
    return QByteArray();
}

bool DamageKinds::fromName(const QByteArray& name, DamageKind* kind) {
    for (const auto& entry : Names) {
        if (name == entry.second) {
            *kind = entry.first;
            return true;
        }
    }
    // When nothing matches, *kind is left untouched.
    return false;
}

QList<QByteArray> DamageKinds::allNames() {
    QList<QByteArray> names;
    for (const auto& entry : Names)
        names.append(entry.second);
    return names;
}
