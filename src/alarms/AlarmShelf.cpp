/*
 * Keeps at most one shelf per unit address in a 64-slot array indexed by the address. Every access
 * checks UnitTable::isUnit. refusal() and cleanReason() vet a request before put() stores it.
 * due() and nextEnd() compare the shelves' end times with the time the caller gives.
 */
#include "AlarmShelf.h"

#include "link/UnitTable.h"

QString AlarmShelf::refusal(int minutes, const QString& reason)
{
    // The cleaned reason is tested, so a reason of only blanks or control characters is refused.
    if (cleanReason(reason).isEmpty())
        return QStringLiteral("a reason is needed");
    // For example 0 or 481 minutes gives "481 min is not 1 to 480 min".
    if (minutes < 1 || minutes > maxMinutes)
        return QStringLiteral("%1 min is not 1 to %2 min").arg(minutes).arg(maxMinutes);
    return QString();
}

QString AlarmShelf::cleanReason(const QString& reason)
{
    // The same rules as a unit's name (no control characters, one line),
    // with room for a sentence.
    QString clean = reason.left(maxReasonLength * 2);
    for (QChar& c : clean) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    // Trimming again after the cut removes a blank left at the 200th place.
    return clean.simplified().left(maxReasonLength).trimmed();
}

void AlarmShelf::put(int unit, const Shelf& shelf)
{
    // An address outside the table is ignored without notice.
    if (UnitTable::isUnit(unit))
        m_shelves[size_t(unit)] = shelf;
}

bool AlarmShelf::take(int unit)
{
    if (!isShelved(unit))
        return false;
    m_shelves[size_t(unit)].reset();
    return true;
}

bool AlarmShelf::isShelved(int unit) const
{
    return UnitTable::isUnit(unit) && m_shelves[size_t(unit)].has_value();
}

std::optional<AlarmShelf::Shelf> AlarmShelf::shelf(int unit) const
{
    return UnitTable::isUnit(unit) ? m_shelves[size_t(unit)] : std::nullopt;
}

QList<int> AlarmShelf::due(const QDateTime& now)
{
    QList<int> ended;
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        std::optional<Shelf>& shelf = m_shelves[size_t(unit)];
        // "<=" ends a shelf whose end time equals now.
        if (shelf && shelf->until <= now) {
            shelf.reset();
            ended << unit;
        }
    }
    return ended;
}

QDateTime AlarmShelf::nextEnd() const
{
    QDateTime next;
    for (const std::optional<Shelf>& shelf : m_shelves) {
        // Keeps the earliest end; stays invalid while no slot holds a shelf.
        if (shelf && (!next.isValid() || shelf->until < next))
            next = shelf->until;
    }
    return next;
}
