#include "AlarmTableProxy.h"

#include "StatusLamp.h"
#include "alarms/AlarmEntry.h"
#include "alarms/AlarmListModel.h"

#include <QBrush>
#include <QFont>

AlarmTableProxy::AlarmTableProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(AlarmListModel::SortRole);
}

QVariant AlarmTableProxy::data(const QModelIndex& index, int role) const
{
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole && role != Qt::FontRole)
        return QSortFilterProxyModel::data(index, role);
    const bool unacknowledged =
        QSortFilterProxyModel::data(index, AlarmListModel::UnacknowledgedRole).toBool();
    const auto state = static_cast<AlarmEntry::State>(
        QSortFilterProxyModel::data(index, AlarmListModel::StateRole).toInt());
    const bool active = state == AlarmEntry::State::ActiveUnacknowledged ||
                        state == AlarmEntry::State::ActiveAcknowledged;
    if (role == Qt::FontRole) {
        if (!unacknowledged)
            return QSortFilterProxyModel::data(index, role);
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (!unacknowledged)
        return QSortFilterProxyModel::data(index, role);
    if (role == Qt::BackgroundRole)
        return active ? QBrush(StatusLamp::colorOf(UnitDisplay::Lamp::Blue))
                      : QBrush(QColor(200, 200, 255));
    return QBrush(active ? Qt::white : Qt::black);
}
