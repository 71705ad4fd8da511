/*
 * Writes each alarm-book event as one journal sentence and parses such lines back into Event or
 * ShelfEvent records. Every writer starts with units.label(), "Address NN" plus the name in
 * brackets, which is the shape linePrefix matches, so a reader recovers the address and the name
 * the unit had then. The caller puts the time in front; the writers never add it. read() tries
 * raised, cleared and acknowledged in that order, and readShelf() tries shelved then unshelved.
 * Both drop carriage returns and reject lines without " alarm " before any expression runs.
 */
#include "AlarmJournalFormat.h"

#include "DurationText.h"
#include "SiteUnits.h"

#include <QRegularExpression>

namespace {

QString timeText(const QTime& time)
{
    // Fixed 24-hour form, the same form the acknowledged line's "(raised hh:mm:ss)" group expects.
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QTime timeOf(const QString& text)
{
    return QTime::fromString(text, QStringLiteral("HH:mm:ss"));
}

// A unit's text in a journal line: one line of single-byte characters,
// control bytes shown as blanks.
QString journalText(const QByteArray& bytes)
{
    // Latin-1 maps each byte to exactly one character, so no byte is rejected or lost.
    QString text = QString::fromLatin1(bytes);
    for (QChar& c : text) {
        // C0 controls, DEL and the C1 range 0x7f to 0x9f become blanks, so the text stays on one
        // line; the bytes "FIRE\nZONE 3" are written as "FIRE ZONE 3".
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            c = QLatin1Char(' ');
    }
    // Text made only of controls or blanks ends up empty, and raised() then leaves out the ": "
    // part.
    return text.trimmed();
}

// "hh:mm:ss Address NN" and the unit's name in brackets, if it had one then.
const QString linePrefix =
    QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d) Address (\\d\\d)(?: \\((.*?)\\))? alarm ");

} // namespace

QString AlarmJournalFormat::raised(const SiteUnits& units, const AlarmEntry& entry)
{
    QString line = units.label(entry.unit) + QStringLiteral(" alarm raised");
    const QString text = journalText(entry.text);
    if (!text.isEmpty())
        line += QStringLiteral(": ") + text;
    return line;
}

QString AlarmJournalFormat::cleared(const SiteUnits& units, const AlarmEntry& entry)
{
    // secsTo is negative when cleared lies before raised, and durationText shows that as "0 s";
    // the duration is never read back.
    return units.label(entry.unit) + QStringLiteral(" alarm cleared after ") +
           durationText(entry.raised.secsTo(entry.cleared));
}

QString AlarmJournalFormat::acknowledged(const SiteUnits& units, const AlarmEntry& entry)
{
    // Both values are substituted in one pass, so a "%2" inside the name is not replaced again.
    return units.label(entry.unit) + QStringLiteral(" alarm acknowledged by %1 (raised %2)")
                                         .arg(entry.by, timeText(entry.raised.time()));
}

QString AlarmJournalFormat::shelved(const SiteUnits& units, int unit, int minutes,
                                    const QString& by, const QString& reason)
{
    // minutes fills %1 first, then by and reason fill %2 and %3 in one pass.
    return units.label(unit) +
           QStringLiteral(" alarm shelved for %1 min by %2: %3").arg(minutes).arg(by, reason);
}

QString AlarmJournalFormat::unshelved(const SiteUnits& units, int unit, const QString& by)
{
    return units.label(unit) + QStringLiteral(" alarm unshelved by ") + by;
}

QString AlarmJournalFormat::shelfEnded(const SiteUnits& units, int unit)
{
    // Matches the second form of the unshelved expression, which leaves ShelfEvent::by empty.
    return units.label(unit) + QStringLiteral(" alarm unshelved, the shelf's time is up");
}

QString AlarmJournalFormat::shelfRefused(const SiteUnits& units, int unit, const QString& why)
{
    // Neither reader has an expression for "not shelved", so this line reads back as nothing.
    return units.label(unit) + QStringLiteral(" alarm not shelved: ") + why;
}

std::optional<AlarmJournalFormat::ShelfEvent> AlarmJournalFormat::readShelf(const QString& journalLine)
{
    static const QRegularExpression shelvedLine(
        linePrefix + QStringLiteral("shelved for (\\d{1,4}) min by (.*?): (.*)$"));
    static const QRegularExpression unshelvedLine(
        linePrefix + QStringLiteral("unshelved(?: by (.*)|, the shelf's time is up)$"));
    // Removing every '\r' lets a line read from a CRLF file still meet the $ anchors.
    const QString line = QString(journalLine).remove(QLatin1Char('\r'));
    if (!line.contains(QStringLiteral(" alarm ")))
        return std::nullopt;
    ShelfEvent event;
    QRegularExpressionMatch match = shelvedLine.match(line);
    if (match.hasMatch()) {
        event.kind = ShelfEvent::Kind::Shelved;
        // Groups 1 to 3 belong to linePrefix, so the event's own captures start at 4.
        event.minutes = match.captured(4).toInt();
        event.by = match.captured(5);
        event.reason = match.captured(6);
    } else if ((match = unshelvedLine.match(line)).hasMatch()) {
        event.kind = ShelfEvent::Kind::Unshelved;
        // Empty for "the shelf's time is up", because group 4 took no part in that match.
        event.by = match.captured(4);
    } else {
        return std::nullopt;
    }
    event.at = timeOf(match.captured(1));
    event.unit = match.captured(2).toInt();
    // "\d\d" allows up to 99, so "Address 75" is refused here, as is any time QTime cannot parse.
    if (!event.at.isValid() || event.unit > 63)
        return std::nullopt;
    return event;
}

std::optional<AlarmJournalFormat::Event> AlarmJournalFormat::read(const QString& journalLine)
{
    // The text after "raised" is optional, so a bare "alarm raised" gives an empty text.
    static const QRegularExpression raisedLine(linePrefix + QStringLiteral("raised(?:: (.*))?$"));
    // Only the prefix and the wording are matched; the duration that follows is not parsed.
    static const QRegularExpression clearedLine(linePrefix + QStringLiteral("cleared after "));
    static const QRegularExpression acknowledgedLine(
        linePrefix + QStringLiteral("acknowledged by (.*) \\(raised (\\d\\d:\\d\\d:\\d\\d)\\)$"));
    const QString line = QString(journalLine).remove(QLatin1Char('\r'));
    if (!line.contains(QStringLiteral(" alarm ")))
        return std::nullopt;
    Event event;
    QRegularExpressionMatch match = raisedLine.match(line);
    if (match.hasMatch()) {
        event.kind = Event::Kind::Raised;
        // toLatin1 turns fromLatin1 back into bytes, but control bytes come back as the blanks
        // they were written as.
        event.text = match.captured(4).toLatin1();
    } else if ((match = clearedLine.match(line)).hasMatch()) {
        event.kind = Event::Kind::Cleared;
    } else if ((match = acknowledgedLine.match(line)).hasMatch()) {
        event.kind = Event::Kind::Acknowledged;
        event.by = match.captured(4);
        event.raisedAt = timeOf(match.captured(5));
    } else {
        return std::nullopt;
    }
    event.at = timeOf(match.captured(1));
    event.unit = match.captured(2).toInt();
    // Empty when the line had no bracketed name.
    event.name = match.captured(3);
    return event;
}
