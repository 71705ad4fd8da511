/*
 * Presents the alarm list model to the table with its own order and colours. lessThan sorts the
 * priority column by the PriorityRole value, ascending, and breaks ties on the raised column's
 * SortRole, larger first. Every other column sorts by the source's SortRole, set in the
 * constructor. data changes only background, foreground and font: the priority cell is coloured by
 * its priority, a shelved row is grey and italic, an unacknowledged row is bold and blue, and
 * anything else passes through from the source.
 */
#include "AlarmTableProxy.h"

#include "StatusLamp.h"
#include "alarms/AlarmEntry.h"
#include "alarms/AlarmListModel.h"
#include "alarms/SiteUnits.h"

#include <QBrush>
#include <QFont>

AlarmTableProxy::AlarmTableProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(AlarmListModel::SortRole);
}

QColor AlarmTableProxy::priorityColour(int priority)
{
    switch (priority) {
    case SiteUnits::High:
        return QColor(210, 0, 0);
    case SiteUnits::Low:
        return QColor(255, 240, 150);
    default:
        return QColor(255, 165, 0);
    }
}

bool AlarmTableProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (left.column() != AlarmListModel::PriorityColumn)
        return QSortFilterProxyModel::lessThan(left, right);
    // The most urgent first, and within one priority the newest first.
    const int a = left.data(AlarmListModel::PriorityRole).toInt();
    const int b = right.data(AlarmListModel::PriorityRole).toInt();
    // Only equal priorities reach the tie-break, where the raised column's sort value is compared
    // as a 64-bit number and the greater one sorts first.
    if (a != b)
        return a < b;
    const QModelIndex leftRaised = left.siblingAtColumn(AlarmListModel::RaisedColumn);
    const QModelIndex rightRaised = right.siblingAtColumn(AlarmListModel::RaisedColumn);
    return leftRaised.data(AlarmListModel::SortRole).toLongLong() >
           rightRaised.data(AlarmListModel::SortRole).toLongLong();
}

QVariant AlarmTableProxy::data(const QModelIndex& index, int role) const
{
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole && role != Qt::FontRole)
        return QSortFilterProxyModel::data(index, role);
    // The font role skips this branch, so a priority cell still turns bold or italic with its row.
    // For example, a High alarm gets a red brush behind white text, and any other priority gets
    // black text.
    if (index.column() == AlarmListModel::PriorityColumn && role != Qt::FontRole) {
        const int priority = QSortFilterProxyModel::data(index, AlarmListModel::PriorityRole).toInt();
        if (role == Qt::BackgroundRole)
            return QBrush(priorityColour(priority));
        return QBrush(priority == SiteUnits::High ? Qt::white : Qt::black);
    }
    // Shelving wins over acknowledgement: a shelved row keeps the source's background even while
    // it is unacknowledged.
    if (QSortFilterProxyModel::data(index, AlarmListModel::ShelvedRole).toBool()) {
        if (role == Qt::BackgroundRole)
            return QSortFilterProxyModel::data(index, role);
        if (role == Qt::ForegroundRole)
            return QBrush(QColor(110, 110, 110));
        QFont italic;
        italic.setItalic(true);
        return italic;
    }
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
