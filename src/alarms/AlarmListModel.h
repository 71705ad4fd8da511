#pragma once

#include "AlarmEntry.h"

#include <QAbstractTableModel>

// One list of the alarm book, as the latest copy of it has it: the active
// alarms or the day's history, one row per occurrence, newest first. The
// state column carries the entry's state in StateRole for the window to
// make the unacknowledged ones stand out.
class AlarmListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class List { Active, History };
    enum Column {
        AddressColumn,
        NameColumn,
        StateColumn,
        RaisedColumn,
        TextColumn,
        ClearedColumn,
        AcknowledgedColumn,
        ByColumn,
        // After the first columns, so saved lists keep their columns' places;
        // the window shows the priority first.
        PriorityColumn,
        ShelvedColumn,
        ColumnCount
    };
    enum Role {
        // A number or time to sort by, where the shown text would sort wrongly.
        SortRole = Qt::UserRole,
        // AlarmEntry::State as int, in every column.
        StateRole,
        // The entry's id (quint64), in every column: what an acknowledgement names.
        IdRole,
        // True in every column of an entry nobody has acknowledged yet.
        UnacknowledgedRole,
        // The entry's priority (1 high .. 3 low), in every column.
        PriorityRole,
        // The entry's unit (int), in every column: what a shelf names.
        UnitRole,
        // True in every column of an entry whose unit is shelved.
        ShelvedRole
    };

    explicit AlarmListModel(List list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Shows this copy of the book.
    void show(const AlarmSnapshot& snapshot);
    const AlarmSnapshot& snapshot() const { return m_snapshot; }
    const QList<AlarmEntry>& entries() const { return m_entries; }

private:
    List m_list;
    AlarmSnapshot m_snapshot;
    QList<AlarmEntry> m_entries;
};
