/*
 * Turns the query parameters of a history request into a checked HistoryAsk, or into one message
 * for the asker. fromQuery first resets the ask, then refuses any parameter outside the kind's
 * allowed set or given twice, then reads bus and unit. From there it branches: a timeline needs
 * both bus and unit and takes its range from nowMs, while search and alarms go on to read words,
 * time range, limit, context and the paging cursor. readTime and readNumber do the bounded
 * parsing, and cursor writes the "at.id" text that the before parameter reads back.
 */
#include "history/HistoryAsk.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace {

// A time given as ISO 8601 with its offset ("2026-12-13T14:00:00Z",
// "...+01:00"), or as milliseconds since 1970.
bool readTime(const QString& text, qint64* ms)
{
    // Empty or over-long text is refused before any parsing; an ISO time with milliseconds and an
    // offset needs under 30 of the 40 characters allowed.
    if (text.isEmpty() || text.size() > 40)
        return false;
    bool number = false;
    // Text that reads whole as an integer is taken as milliseconds; ISO text fails toLongLong and
    // falls through to the date parser.
    const qint64 value = text.toLongLong(&number);
    if (number) {
        *ms = value;
        // *ms is written before the range check, so a refused number still lands in the caller's
        // field; fromQuery returns at once on false, so it is never used.
        return value >= 0 && value < 32503680000000LL; // before the year 3000
    }
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Text with no Z and no numeric offset parses as local time and is refused here; the same text
    // with a trailing Z passes.
    if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime)
        return false; // without its offset the moment would be a guess
    *ms = moment.toMSecsSinceEpoch();
    return true;
}

// Reads an integer in [low, high]; more than 6 characters is refused even when in range, so
// "0000001" fails although it reads as 1.
bool readNumber(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || text.size() > 6 || number < low || number > high)
        return false;
    *value = number;
    return true;
}

} // namespace

// Example: at 1700000000000 and id 42 give "1700000000000.42", which the before pattern in
// fromQuery accepts (up to 15 and 18 digits).
QString HistoryAsk::cursor(qint64 at, qint64 id)
{
    return QString::number(at) + QLatin1Char('.') + QString::number(id);
}

// The ask is reset first, so nothing of an earlier ask survives in it; on failure it holds
// defaults plus whatever was parsed before the failing parameter.
bool HistoryAsk::fromQuery(Kind kind, const QUrlQuery& query, qint64 nowMs, HistoryAsk* ask, QString* error)
{
    *ask = HistoryAsk();
    ask->kind = kind;
    // bus and unit are open to every kind; search adds q, from, to, limit, context and before,
    // alarms the same without q and context, and a timeline only span.
    QStringList allowed{QStringLiteral("bus"), QStringLiteral("unit")};
    if (kind == Kind::Search)
        allowed << QStringLiteral("q") << QStringLiteral("from") << QStringLiteral("to")
                << QStringLiteral("limit") << QStringLiteral("context") << QStringLiteral("before");
    else if (kind == Kind::Alarms)
        allowed << QStringLiteral("from") << QStringLiteral("to") << QStringLiteral("limit")
                << QStringLiteral("before");
    else
        allowed << QStringLiteral("span");

    QSet<QString> given;
    // Every item is checked before any value is read, so a typo or a repeat fails the whole ask;
    // the name echoed in the message is cut to 40 characters.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!allowed.contains(name)) {
            *error = QStringLiteral("unknown parameter \"%1\"; this one takes %2")
                         .arg(name.left(40), allowed.join(QStringLiteral(", ")));
            return false;
        }
        if (given.contains(name)) {
            *error = QStringLiteral("give %1 once").arg(name);
            return false;
        }
        given.insert(name);
    }
    // queryItemValue returns the first item of the name, which the duplicate check has made the
    // only one; values are trimmed, so a blank value counts as not given.
    const auto value = [&query](const char* name) {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).trimmed();
    };

    if (given.contains(QStringLiteral("bus")) && !value("bus").isEmpty()) {
        ask->bus = value("bus");
        if (ask->bus.size() > maxBusText) {
            *error = QStringLiteral("bus is a bus's prefix of at most %1 characters").arg(maxBusText);
            return false;
        }
    }
    // The length test runs first, so "007" is refused while "07" reads as 7.
    if (given.contains(QStringLiteral("unit")) && !value("unit").isEmpty()) {
        if (value("unit").size() > 2 || !readNumber(value("unit"), 0, 63, &ask->unit)) {
            *error = QStringLiteral("unit is a unit's address, 0..63");
            return false;
        }
    }

    if (kind == Kind::Timeline) {
        // unit stays -1 unless given, which is how a missing unit shows here.
        if (ask->bus.isEmpty() || ask->unit < 0) {
            *error = QStringLiteral("a timeline needs bus=PREFIX and unit=NN (0..63)");
            return false;
        }
        const QString span = value("span");
        if (!span.isEmpty() && span != QLatin1String("24h") && span != QLatin1String("30d")) {
            *error = QStringLiteral("span is 24h or 30d");
            return false;
        }
        ask->longSpan = span == QLatin1String("30d");
        ask->toMs = nowMs;
        // from and to are not taken for a timeline: the range ends at nowMs and reaches back
        // 86400000 ms, or 2592000000 ms (30 days) when span=30d.
        ask->fromMs = nowMs - (ask->longSpan ? 30LL * 86400000 : 86400000LL);
        return true;
    }

    if (kind == Kind::Search) {
        const QString text = value("q");
        if (text.isEmpty()) {
            *error = QStringLiteral("give q=WORDS: the words to search the lines for");
            return false;
        }
        if (text.size() > maxWordsText) {
            *error = QStringLiteral("q is at most %1 characters").arg(maxWordsText);
            return false;
        }
        static const QRegularExpression space(QStringLiteral("\\s+"));
        // Words split on whitespace; a repeat is dropped case-insensitively, so "Fault fault"
        // keeps one word, and a token of signs alone such as "--" is skipped.
        for (const QString& word : text.split(space, Qt::SkipEmptyParts)) {
            // A word of signs alone matches nothing the index keeps.
            bool wordy = false;
            for (const QChar c : word)
                wordy = wordy || c.isLetterOrNumber();
            if (wordy && !ask->words.contains(word, Qt::CaseInsensitive))
                ask->words << word;
        }
        if (ask->words.isEmpty()) {
            *error = QStringLiteral("q has no word (letters or digits) to search for");
            return false;
        }
        // The word cap counts only what survived the filtering, so 20 tokens of which 16 are
        // distinct words still pass.
        if (ask->words.size() > maxWords) {
            *error = QStringLiteral("q is at most %1 words").arg(maxWords);
            return false;
        }
    }

    // to defaults to nowMs and from to 30 days before to, so giving to alone slides the whole
    // default range back with it.
    ask->toMs = nowMs;
    if (!value("to").isEmpty() && !readTime(value("to"), &ask->toMs)) {
        *error = QStringLiteral("to is a time: ISO 8601 with its offset (2026-12-13T14:00:00Z) or ms since 1970");
        return false;
    }
    ask->fromMs = ask->toMs - defaultRangeMs;
    if (!value("from").isEmpty() && !readTime(value("from"), &ask->fromMs)) {
        *error = QStringLiteral("from is a time: ISO 8601 with its offset (2026-12-13T14:00:00Z) or ms since 1970");
        return false;
    }
    // An empty or inverted range is refused; a range exactly maxRangeMs long passes the next test.
    if (ask->fromMs >= ask->toMs) {
        *error = QStringLiteral("from must be before to");
        return false;
    }
    if (ask->toMs - ask->fromMs > maxRangeMs) {
        *error = QStringLiteral("the time range is at most 366 days");
        return false;
    }

    const bool search = kind == Kind::Search;
    // Defaults are 20 matches for search and 100 occurrences for alarms, with bounds 1..100 and
    // 1..500.
    ask->limit = search ? defaultSearchLimit : defaultAlarmLimit;
    const int maxLimit = search ? maxSearchLimit : maxAlarmLimit;
    if (!value("limit").isEmpty() && !readNumber(value("limit"), 1, maxLimit, &ask->limit)) {
        *error = QStringLiteral("limit is 1..%1").arg(maxLimit);
        return false;
    }
    if (search) {
        ask->context = defaultContext;
        if (!value("context").isEmpty() && !readNumber(value("context"), 0, maxContext, &ask->context)) {
            *error = QStringLiteral("context is 0..%1 lines").arg(maxContext);
            return false;
        }
    }
    const QString before = value("before");
    if (!before.isEmpty()) {
        // Digits, a dot, digits, as cursor() writes them; the digit caps keep both parts within
        // qint64, so toLongLong cannot overflow, and no sign is accepted.
        static const QRegularExpression shape(QStringLiteral("^(\\d{1,15})\\.(\\d{1,18})$"));
        const QRegularExpressionMatch match = shape.match(before);
        if (!match.hasMatch()) {
            *error = QStringLiteral("before is the \"next\" of the previous page");
            return false;
        }
        ask->paged = true;
        ask->beforeAt = match.captured(1).toLongLong();
        ask->beforeId = match.captured(2).toLongLong();
    }
    return true;
}
