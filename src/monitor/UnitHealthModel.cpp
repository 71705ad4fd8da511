/*
 * Presents the latest HealthSnapshot as a table with one row for each unit up to the snapshot's
 * unitCount, and fourteen columns of counters, state and times. show replaces the copy, then
 * either resets the model when the row count changes or signals that every cell changed. data
 * gives display text, a raw value to sort by under SortRole, the lamp colour under LampRole, and
 * right alignment for the count columns. The static export helpers read any model through its
 * public interface, so a sorted view exports its rows in its own order.
 */
#include "UnitHealthModel.h"

#include "link/ThreadCheck.h"
#include "link/BusFrame.h"
#include "monitor/UnitHealth.h"

#include <QSaveFile>
#include <QStringList>

namespace {

QString timeText(const QDateTime& moment)
{
    // An invalid moment, such as a unit that never answered or was never lost, shows an empty
    // cell.
    return moment.isValid() ? moment.time().toString(QStringLiteral("HH:mm:ss")) : QString();
}

// A field of a CSV line, quoted when it holds a separator, a quote or a line end.
QString csvField(QString text)
{
    // "Boiler room, east" is wrapped in quotes, and a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QStringList rowTexts(const QAbstractItemModel& model, int row)
{
    QStringList fields;
    // Reads the display text, so exports match what the view shows, not the sort values.
    for (int column = 0; column < model.columnCount(); ++column)
        fields << model.index(row, column).data().toString();
    return fields;
}

QStringList headerTexts(const QAbstractItemModel& model)
{
    QStringList fields;
    for (int column = 0; column < model.columnCount(); ++column)
        fields << model.headerData(column, Qt::Horizontal).toString();
    return fields;
}

} // namespace

// m_rows starts from the default snapshot's unitCount, so rowCount agrees with the empty copy.
UnitHealthModel::UnitHealthModel(QObject* parent)
    : QAbstractTableModel(parent), m_rows(m_snapshot.unitCount)
{
}

int UnitHealthModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int UnitHealthModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void UnitHealthModel::show(const HealthSnapshot& snapshot)
{
    TAVRIX_ON_OWN_THREAD(this);
    m_snapshot = snapshot;
    // A change in the unit count needs a reset, because dataChanged cannot add or remove rows. The
    // reset refreshes every cell anyway, hence the early return.
    if (m_rows != m_snapshot.unitCount) {
        beginResetModel();
        m_rows = m_snapshot.unitCount;
        endResetModel();
        return;
    }
    // With no rows, index(0, 0) would be invalid, so nothing is signalled.
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, ColumnCount - 1));
}

QVariant UnitHealthModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles follow the order of the Column enum.
    static const char* const titles[ColumnCount] = {
        "Address", "State", "Last answer", "Enquiries",        "NAK",    "Text",       "Empty",
        "Alarm",   "Lines", "Missed now",  "Longest miss run", "Misses", "Times lost", "Lost at"};
    if (section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(titles[section]);
}

QVariant UnitHealthModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= ColumnCount)
        return QVariant();
    const int unit = index.row();
    const UnitCounters& c = m_snapshot.counters[size_t(unit)];

    // LampRole is answered before the role filter below, and only in the state column.
    if (role == LampRole)
        return index.column() == StateColumn ? QVariant(static_cast<int>(c.lamp)) : QVariant();
    // The counts from Enquiries to Times lost are right-aligned; the two time columns are not.
    if (role == Qt::TextAlignmentRole && index.column() >= EnquiriesColumn &&
        index.column() <= TimesLostColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != SortRole)
        return QVariant();
    const bool sorting = role == SortRole;

    switch (index.column()) {
    case AddressColumn:
        // Sorting uses the number, so address 9 comes before 10.
        if (sorting)
            return unit;
        if (const QString name = m_snapshot.units.name(unit); !name.isEmpty())
            return QString::fromLatin1(addressText(unit)) + QStringLiteral(" (") + name + QLatin1Char(')');
        return QString::fromLatin1(addressText(unit));
    case StateColumn: {
        // The state was evaluated when the copy was taken, not here.
        const UnitHealth::State state = m_snapshot.states[size_t(unit)];
        if (sorting)
            return static_cast<int>(state);
        QString text = UnitHealth::stateText(state);
        if (state == UnitHealth::State::InAlarm && c.lost)
            text += QStringLiteral(", lost");
        return text;
    }
    case LastAnswerColumn:
        // The text sorts by time of day only; the millisecond stamp also orders answers from
        // different days.
        return sorting ? QVariant(c.lastAnswerMs) : QVariant(timeText(c.lastAnswer()));
    case EnquiriesColumn:
        return c.enquiries;
    case NakColumn:
        return c.nakAnswers;
    case TextColumn:
        return c.textAnswers;
    case EmptyColumn:
        return c.emptyAnswers;
    case AlarmColumn:
        return c.alarmAnswers;
    case LinesColumn:
        return c.linesLogged;
    case MissRunColumn:
        return c.missRun;
    case LongestMissRunColumn:
        return c.longestMissRun;
    case MissesColumn:
        return c.misses;
    case TimesLostColumn:
        return c.timesLost;
    case LostAtColumn:
        return sorting ? QVariant(c.lostAt) : QVariant(timeText(c.lostAt));
    default:
        break;
    }
    return QVariant();
}

QString UnitHealthModel::tabSeparated(const QAbstractItemModel& model, const QList<int>& rows)
{
    // A header line first, then only the listed rows in the given order, each ending in LF.
    QString text = headerTexts(model).join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int row : rows)
        text += rowTexts(model, row).join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QString UnitHealthModel::csv(const QAbstractItemModel& model)
{
    const auto line = [](const QStringList& fields) {
        QStringList quoted;
        for (const QString& field : fields)
            quoted << csvField(field);
        // CSV lines end in CR LF, and every row of the model is exported, unlike the clipboard
        // text.
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    QString text = line(headerTexts(model));
    for (int row = 0; row < model.rowCount(); ++row)
        text += line(rowTexts(model, row));
    return text;
}

bool UnitHealthModel::saveCsv(const QAbstractItemModel& model, const QString& path, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any earlier file as it was.
    QSaveFile file(path);
    const QByteArray bytes = csv(model).toUtf8();
    // A short write skips the commit, so the temporary file is discarded and the target is not
    // replaced.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + file.errorString();
    return false;
}
