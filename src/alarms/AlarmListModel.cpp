/*
 * Serves one list of an AlarmSnapshot, the active alarms or the history chosen at construction, to
 * Qt views as a flat table. show() replaces the snapshot and copies the chosen list inside one
 * model reset. data() first answers the per-entry roles (state, id, unacknowledged, priority,
 * unit, shelved), which give the same value in every column. It then gives DisplayRole text or
 * SortRole values column by column. Times are shown as HH:mm:ss but sorted by milliseconds, so the
 * order stays right across midnight.
 */
#include "AlarmListModel.h"

#include "SiteUnits.h"

#include "link/BusFrame.h"
#include "link/ThreadCheck.h"

namespace {

QString timeText(const QDateTime& moment)
{
    // An unset time is shown as an empty cell.
    return moment.isValid() ? moment.time().toString(QStringLiteral("HH:mm:ss")) : QString();
}

QVariant sortTime(const QDateTime& moment)
{
    // -1 sorts entries that lack this time ahead of every real time in ascending order.
    return moment.isValid() ? moment.toMSecsSinceEpoch() : qint64(-1);
}

} // namespace

AlarmListModel::AlarmListModel(List list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list)
{
}

int AlarmListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no item has children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int AlarmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void AlarmListModel::show(const AlarmSnapshot& snapshot)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Rows come and go with every change: a reset keeps a view's sort, and
    // the selection is the window's to keep by id.
    beginResetModel();
    m_snapshot = snapshot;
    // The list choice is fixed in the constructor; the row count is the size of the copied list.
    m_entries = m_list == List::Active ? snapshot.active : snapshot.history;
    endResetModel();
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles are in Column enum order, so a new column needs its title in the same place.
    static const char* const titles[ColumnCount] = {"Address", "Name",    "State",        "Raised",
                                                    "Text",    "Cleared", "Acknowledged", "By",
                                                    "Priority", "Shelved"};
    if (section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(titles[section]);
}

QVariant AlarmListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size() || index.column() >= ColumnCount)
        return QVariant();
    const AlarmEntry& entry = m_entries.at(index.row());
    switch (role) {
    case StateRole:
        return static_cast<int>(entry.state());
    case IdRole:
        return entry.id;
    case UnacknowledgedRole:
        // An entry marked restored never counts as unacknowledged.
        return !entry.restored && !entry.isAcknowledged();
    case PriorityRole:
        return entry.priority;
    case UnitRole:
        return entry.unit;
    case ShelvedRole:
        return entry.shelved;
    case Qt::DisplayRole:
    // Only these two roles reach the column switch below; every other role gets an empty QVariant.
    case SortRole:
        break;
    default:
        return QVariant();
    }
    const bool sorting = role == SortRole;
    switch (index.column()) {
    case AddressColumn:
        // The address sorts as a number and is shown through addressText.
        return sorting ? QVariant(entry.unit)
                       : QVariant(QString::fromLatin1(addressText(entry.unit)));
    case NameColumn:
        return entry.name;
    case StateColumn:
        return sorting ? QVariant(static_cast<int>(entry.state())) : QVariant(entry.stateText());
    case RaisedColumn:
        return sorting ? sortTime(entry.raised) : QVariant(timeText(entry.raised));
    case TextColumn:
        // Bus bytes, shown as the single-byte characters they are.
        return QString::fromLatin1(entry.text);
    case ClearedColumn:
        return sorting ? sortTime(entry.cleared) : QVariant(timeText(entry.cleared));
    case AcknowledgedColumn:
        return sorting ? sortTime(entry.acknowledged) : QVariant(timeText(entry.acknowledged));
    case ByColumn:
        return entry.by;
    case PriorityColumn:
        // Priorities sort by number, 1 high first, while the text names them.
        return sorting ? QVariant(entry.priority) : QVariant(SiteUnits::priorityText(entry.priority));
    case ShelvedColumn:
        return entry.shelfText();
    default:
        break;
    }
    return QVariant();
}
