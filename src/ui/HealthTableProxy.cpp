/*
 * Sorts the unit health model by its sort role and paints any cell that carries a lamp state in
 * that lamp's colour; other roles and cells pass through unchanged.
 */
#include "HealthTableProxy.h"

#include "StatusLamp.h"
#include "monitor/UnitHealthModel.h"

#include <QBrush>

HealthTableProxy::HealthTableProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(UnitHealthModel::SortRole);
}

QVariant HealthTableProxy::data(const QModelIndex& index, int role) const
{
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return QSortFilterProxyModel::data(index, role);
    const QVariant lamp = QSortFilterProxyModel::data(index, UnitHealthModel::LampRole);
    // Cells without a lamp value keep the source model's own colours.
    if (!lamp.isValid())
        return QSortFilterProxyModel::data(index, role);
    const auto state = static_cast<UnitDisplay::Lamp>(lamp.toInt());
    if (role == Qt::BackgroundRole)
        return QBrush(StatusLamp::colorOf(state));
    // Black text is unreadable on the blue of an alarm.
    return QBrush(state == UnitDisplay::Lamp::Blue ? Qt::white : Qt::black);
}
