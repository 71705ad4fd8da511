#pragma once

#include "BusRow.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>

// The rows of the bus monitor as a table: time, direction, address, payload,
// kind, fault. Keeps at most `capacity` rows, the newest; shows those that
// pass the filters. While paused, new rows are held back, not shown.
class BusMonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, AddressColumn, PayloadColumn, KindColumn,
                  FaultColumn, ColumnCount };
    enum class DirectionFilter { Both, Sent, Received };
    // Qt::UserRole: true for a row with a fault.
    static constexpr int FaultRole = Qt::UserRole;

    explicit BusMonitorModel(int capacity = 10000, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setStartTime(const QDateTime& start);
    // Rows numbered by a tap that this model has had already are skipped.
    void appendRows(const BusRows& rows);
    void setRows(const BusRows& rows);
    // Forgets every row; rows a tap numbered up to `seenThrough` are not taken again.
    void clear(qint64 seenThrough = 0);
    // All rows kept, whatever the filters, oldest first.
    BusRows allRows() const;
    int keptCount() const { return int(m_rows.size()); }

    // -1: every unit. A received row counts for the unit it names and for the
    // unit polled when it came, so damage is listed with the unit it hit.
    void setUnitFilter(int unit);
    void setDirectionFilter(DirectionFilter filter);
    void setFaultsOnly(bool faultsOnly);

    // The rows of `rows` that pass the filters, in their order.
    BusRows filtered(const BusRows& rows) const;
    // The filters set, as a reader names them ("unit 05, received, only
    // frames with a fault"); empty when every row passes.
    QString filterText() const;

    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Rows that came while paused, shown on resume.
    int heldCount() const { return int(m_held.size()); }
    int capacity() const { return m_capacity; }

    // Where the row the tap numbered `sequence` is shown; -1 when it is not.
    int shownRow(qint64 sequence) const;

    // The row shown at `row`.
    const BusRow& rowAt(int row) const;
    // The rows shown at `rows`, one line each, columns separated by tabs.
    QString text(const QList<int>& rows) const;

private:
    void addRows(const BusRows& rows);
    bool passes(const BusRow& row) const;
    void refilter();
    const BusRow& bySequence(qint64 sequence) const;

    int m_capacity;
    QDateTime m_start;
    QList<BusRow> m_rows;
    qint64 m_firstSequence = 0;  // of m_rows.first()
    QList<qint64> m_shown;       // sequences of the rows that pass the filters
    BusRows m_held;              // arrived while paused
    bool m_paused = false;
    // The tap's number of the newest row taken: a batch may repeat rows of a snapshot.
    qint64 m_lastSequence = 0;
    int m_unit = -1;
    DirectionFilter m_direction = DirectionFilter::Both;
    bool m_faultsOnly = false;
};
