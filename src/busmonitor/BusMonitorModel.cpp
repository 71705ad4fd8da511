/*
 * Holds up to `capacity` bus rows in arrival order and shows, as a flat Qt table, those that pass
 * the unit, direction and fault filters. Each kept row carries a running number of the model's
 * own, m_firstSequence plus its index in m_rows. m_shown lists those numbers for the passing rows
 * in ascending order, so trimming old rows needs only a binary search and a table row maps
 * straight back to its BusRow. appendRows drops rows the tap has given before and parks rows while
 * paused; addRows trims and appends. Filter changes rebuild m_shown with a model reset.
 */
#include "BusMonitorModel.h"

#include "BusRowText.h"
#include "link/BusFrame.h"

#include <QStringList>

#include <algorithm>

// Capacity is clamped to at least 1. Times show relative to construction until setStartTime is
// called.
BusMonitorModel::BusMonitorModel(int capacity, QObject* parent)
    : QAbstractTableModel(parent), m_capacity(std::max(capacity, 1)),
      m_start(QDateTime::currentDateTime())
{
}

int BusMonitorModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_shown.size());
}

int BusMonitorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BusMonitorModel::data(const QModelIndex& index, int role) const
{
    // rowAt indexes m_shown without a check, so an out-of-range row is refused here first.
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const BusRow& row = rowAt(index.row());
    // FaultRole is answered for every column, so a view can mark the whole row.
    if (role == FaultRole)
        return row.hasFault();
    // A tooltip repeats the cell's text, which helps when a long payload is cut off in the cell.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case TimeColumn: return BusRowText::time(row, m_start);
    case DirectionColumn: return BusRowText::direction(row.direction);
    case AddressColumn: return QString::fromLatin1(row.address);
    case PayloadColumn: return BusRowText::shown(row);
    case KindColumn: return BusRowText::kind(row.kind);
    case FaultColumn: return BusRowText::faults(row.faults);
    default: return {};
    }
}

QVariant BusMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList titles{QStringLiteral("Time"),    QStringLiteral("Direction"),
                                    QStringLiteral("Address"), QStringLiteral("Payload"),
                                    QStringLiteral("Kind"),    QStringLiteral("Fault")};
    return section >= 0 && section < titles.size() ? titles.at(section) : QVariant();
}

void BusMonitorModel::setStartTime(const QDateTime& start)
{
    m_start = start;
    // Only the Time column is relative to m_start. With no rows, index(-1, …) would be invalid, so
    // nothing is emitted.
    if (!m_shown.isEmpty())
        emit dataChanged(index(0, TimeColumn), index(rowCount() - 1, TimeColumn));
}

void BusMonitorModel::appendRows(const BusRows& batch)
{
    BusRows rows;
    rows.reserve(batch.size());
    for (const BusRow& row : batch) {
        // Rows numbered 0 are never skipped. With m_lastSequence 40, a batch numbered 38..45 keeps
        // only 41..45.
        if (row.sequence > 0 && row.sequence <= m_lastSequence)
            continue;
        rows.append(row);
        m_lastSequence = std::max(m_lastSequence, row.sequence);
    }
    if (m_paused) {
        m_held += rows;
        // While paused, only the newest `capacity` held rows are kept.
        if (m_held.size() > m_capacity)
            m_held.remove(0, m_held.size() - m_capacity);
        return;
    }
    addRows(rows);
}

void BusMonitorModel::addRows(const BusRows& rows)
{
    // With capacity 5, four kept rows numbered 10..13 and three incoming: overflow is 4 + 3 - 5 =
    // 2, so keptFrom is 12, shown rows 10 and 11 leave the view, and the new rows get 14, 15 and
    // 16.
    const qsizetype incoming = std::min<qsizetype>(rows.size(), m_capacity);
    const qsizetype overflow = m_rows.size() + incoming - m_capacity;
    if (overflow > 0) {
        const qint64 keptFrom = m_firstSequence + overflow;
        // m_shown is ascending, so everything before the first number at or above keptFrom is
        // gone.
        const auto firstKept = std::lower_bound(m_shown.cbegin(), m_shown.cend(), keptFrom);
        const int gone = int(firstKept - m_shown.cbegin());
        if (gone > 0) {
            beginRemoveRows(QModelIndex(), 0, gone - 1);
            m_shown.remove(0, gone);
            endRemoveRows();
        }
        m_rows.remove(0, overflow);
        m_firstSequence = keptFrom;
    }
    QList<qint64> added;
    // Only the last `incoming` rows of an oversized batch are taken; older ones would be trimmed
    // at once anyway.
    for (qsizetype i = rows.size() - incoming; i < rows.size(); ++i) {
        m_rows.append(rows.at(i));
        if (passes(rows.at(i)))
            added.append(m_firstSequence + m_rows.size() - 1);
    }
    if (added.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(m_shown.size()), int(m_shown.size() + added.size() - 1));
    m_shown += added;
    endInsertRows();
}

void BusMonitorModel::setRows(const BusRows& rows)
{
    beginResetModel();
    m_rows.clear();
    m_shown.clear();
    m_held.clear();
    m_firstSequence = 0;
    m_lastSequence = 0;
    // Numbering restarts at 0, so index i is also the row's own number in m_shown. m_lastSequence,
    // by contrast, holds the tap's numbers.
    const qsizetype from = std::max<qsizetype>(0, rows.size() - m_capacity);
    for (qsizetype i = from; i < rows.size(); ++i) {
        m_rows.append(rows.at(i));
        m_lastSequence = std::max(m_lastSequence, rows.at(i).sequence);
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (passes(m_rows.at(i)))
            m_shown.append(i);
    endResetModel();
}

void BusMonitorModel::clear(qint64 seenThrough)
{
    setRows({});
    // Set after the reset, so a later appendRows skips tap rows up to seenThrough, such as the
    // number BusRowKeeper::clear returns.
    m_lastSequence = seenThrough;
}

BusRows BusMonitorModel::allRows() const
{
    BusRows rows;
    rows.reserve(m_rows.size());
    for (const BusRow& row : m_rows)
        rows.append(row);
    return rows;
}

bool BusMonitorModel::passes(const BusRow& row) const
{
    if (m_faultsOnly && !row.hasFault())
        return false;
    if (m_direction == DirectionFilter::Sent && row.direction != BusRow::Direction::Sent)
        return false;
    if (m_direction == DirectionFilter::Received && row.direction != BusRow::Direction::Received)
        return false;
    if (m_unit < 0)
        return true;
    // A received row also counts for the polled unit: its `polled` text is compared with
    // addressText of the filtered unit.
    return row.unit() == m_unit ||
           (row.direction == BusRow::Direction::Received && row.polled == addressText(m_unit));
}

BusRows BusMonitorModel::filtered(const BusRows& rows) const
{
    BusRows kept;
    for (const BusRow& row : rows)
        if (passes(row))
            kept.append(row);
    return kept;
}

QString BusMonitorModel::filterText() const
{
    QStringList parts;
    if (m_unit >= 0)
        parts.append(QStringLiteral("unit ") + QString::fromLatin1(addressText(m_unit)));
    if (m_direction == DirectionFilter::Sent)
        parts.append(QStringLiteral("sent"));
    else if (m_direction == DirectionFilter::Received)
        parts.append(QStringLiteral("received"));
    if (m_faultsOnly)
        parts.append(QStringLiteral("only frames with a fault"));
    return parts.join(QStringLiteral(", "));
}

int BusMonitorModel::shownRow(qint64 sequence) const
{
    // Rows not kept by a tap carry 0, which would match any of them.
    if (sequence <= 0)
        return -1;
    // A linear search, because m_shown holds the model's numbers, not the tap's.
    for (int row = 0; row < m_shown.size(); ++row)
        if (rowAt(row).sequence == sequence)
            return row;
    return -1;
}

void BusMonitorModel::refilter()
{
    beginResetModel();
    m_shown.clear();
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (passes(m_rows.at(i)))
            m_shown.append(m_firstSequence + i);
    endResetModel();
}

void BusMonitorModel::setUnitFilter(int unit)
{
    m_unit = unit;
    refilter();
}

void BusMonitorModel::setDirectionFilter(DirectionFilter filter)
{
    m_direction = filter;
    refilter();
}

void BusMonitorModel::setFaultsOnly(bool faultsOnly)
{
    m_faultsOnly = faultsOnly;
    refilter();
}

void BusMonitorModel::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    if (!paused) {
        BusRows held;
        // Swapping empties m_held first. addRows is used rather than appendRows because the held
        // rows were already checked against m_lastSequence.
        held.swap(m_held);
        addRows(held);
    }
}

const BusRow& BusMonitorModel::bySequence(qint64 sequence) const
{
    // The number must lie within m_firstSequence .. m_firstSequence + m_rows.size() - 1.
    return m_rows.at(qsizetype(sequence - m_firstSequence));
}

const BusRow& BusMonitorModel::rowAt(int row) const
{
    return bySequence(m_shown.at(row));
}

QString BusMonitorModel::text(const QList<int>& rows) const
{
    QStringList lines;
    for (const int row : rows)
        if (row >= 0 && row < m_shown.size())
            lines.append(BusRowText::line(rowAt(row), m_start));
    return lines.join(QLatin1Char('\n'));
}
