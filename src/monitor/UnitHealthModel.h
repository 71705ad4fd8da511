#pragma once

#include "HealthSnapshot.h"

#include <QAbstractTableModel>


// One row per unit of the current address range with its reply counters,
// its state and its last answer, as the latest copy of the accounting has
// them (the bus side sends one at most four times a second). The state
// column names its lamp's colour in LampRole, for the window to paint.
class UnitHealthModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        AddressColumn,
        StateColumn,
        LastAnswerColumn,
        EnquiriesColumn,
        NakColumn,
        TextColumn,
        EmptyColumn,
        AlarmColumn,
        LinesColumn,
        MissRunColumn,
        LongestMissRunColumn,
        MissesColumn,
        TimesLostColumn,
        LostAtColumn,
        ColumnCount
    };
    enum Role {
        // A number or time to sort by, where the shown text would sort wrongly.
        SortRole = Qt::UserRole,
        // UnitDisplay::Lamp of the unit, as int, in the state column.
        LampRole
    };
    explicit UnitHealthModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Shows this copy of the accounting.
    void show(const HealthSnapshot& snapshot);
    const HealthSnapshot& snapshot() const { return m_snapshot; }

    // The rows of `model` (any view of this one), in its order, as text with
    // a header line: tab-separated for the clipboard, CSV for a file.
    static QString tabSeparated(const QAbstractItemModel& model, const QList<int>& rows);
    static QString csv(const QAbstractItemModel& model);
    // Writes csv() to `path` whole or not at all; false with the reason in `error`.
    static bool saveCsv(const QAbstractItemModel& model, const QString& path, QString* error);

private:
    HealthSnapshot m_snapshot;
    int m_rows;
};
