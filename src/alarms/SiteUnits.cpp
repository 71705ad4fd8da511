/*
 * Holds a name, an expected flag and a priority for each unit address, and builds them from one
 * settings section. fromSettings() walks the section's keys. Expected and the High, Medium and Low
 * keys take address lists, an address key takes a name, and any other key is reported. Priorities
 * are settled only after every key is read, so the most urgent listing wins whatever the key
 * order. Faults are gathered in one list and capped before they reach the caller.
 */
#include "SiteUnits.h"

#include "link/BusFrame.h"
#include "link/UnitTable.h"

#include <QRegularExpression>
#include <QSettings>

namespace {

// 0..63 from one or two decimal digits; -1 for anything else.
int addressOf(const QString& text)
{
    // "7" and "07" pass this pattern; "007", "+7" and " 7" do not.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,2}$"));
    if (!digits.match(text).hasMatch())
        return -1;
    const int unit = text.toInt();
    // "75" passes the pattern but fails isUnit, so it gives -1.
    return UnitTable::isUnit(unit) ? unit : -1;
}

// The value as its text. An INI value with unquoted commas reads as a list;
// anything else that is not text (a value written as "@Variant(...)") is no name.
bool valueText(const QVariant& value, QString* text)
{
    if (value.typeId() == QMetaType::QString) {
        *text = value.toString();
        return true;
    }
    if (value.typeId() == QMetaType::QStringList) {
        *text = value.toStringList().join(QStringLiteral(", "));
        return true;
    }
    return false;
}

QString problem(const QString& section, const QString& key, const QString& why)
{
    // The key comes from the file, so it is cleaned before it enters a journal line.
    return QStringLiteral("Setting [%1] %2: %3, ignored").arg(section, SiteUnits::cleanName(key), why);
}

// A few faults are told one by one; more are summed up in one line, so a
// list of thousands of bad items is not thousands of journal lines.
constexpr int faultsToldOneByOne = 5;
constexpr int badItemsShown = 3;
constexpr int badKeysTold = 20;

// "1, 2 5-8": addresses and ranges, separated by commas or blanks; each
// address found goes to `take`.
template <typename Take>
void readAddressList(const QString& section, const QString& key, const QString& list,
                     QStringList& problems, Take take)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    static const QRegularExpression range(QStringLiteral("^(\\d{1,2})-(\\d{1,2})$"));
    QStringList bad;
    qsizetype badCount = 0;
    // Commas and blanks both separate items, and empty items are skipped, so "1,,2 3" gives three
    // addresses.
    for (const QString& item : list.split(separators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = range.match(item);
        // "5-8" takes 5 to 8. "8-5" fails because last is below first, and "5-75" fails because
        // last is -1.
        const int first = match.hasMatch() ? addressOf(match.captured(1)) : addressOf(item);
        const int last = match.hasMatch() ? addressOf(match.captured(2)) : first;
        if (first < 0 || last < first) {
            // Every bad item is counted, but only the first five are kept for the text.
            if (++badCount <= faultsToldOneByOne)
                bad << SiteUnits::cleanName(item);
            continue;
        }
        for (int unit = first; unit <= last; ++unit)
            take(unit);
    }
    // Up to five bad items give one line each.
    if (badCount <= faultsToldOneByOne) {
        for (const QString& item : bad)
            problems << problem(section, key, QStringLiteral("\"%1\" is not an address 00 to 63").arg(item));
        return;
    }
    QString shown;
    // Here bad holds five items, so the first three always exist.
    for (const QString& item : bad.first(badItemsShown))
        shown += QLatin1Char('"') + item + QStringLiteral("\", ");
    // Twelve bad items give one line: "12 items are not addresses 00 to 63 ("a", "b", "c", ...)".
    problems << problem(section, key, QStringLiteral("%1 items are not addresses 00 to 63 (%2...)")
                                 .arg(badCount)
                                 .arg(shown));
}

// The keys that list the units of a priority: "High=12,20".
int priorityOfKey(const QString& key)
{
    for (int priority : {SiteUnits::High, SiteUnits::Medium, SiteUnits::Low}) {
        if (key.compare(SiteUnits::priorityText(priority), Qt::CaseInsensitive) == 0)
            return priority;
    }
    // 0 marks a key that names no priority and is false in the caller's test.
    return 0;
}

} // namespace

SiteUnits SiteUnits::fromSettings(QSettings& settings, QStringList* problems, const QString& section)
{
    SiteUnits units;
    QStringList found;
    // The units each priority key lists; a unit listed under two keys gets
    // the more urgent one (an alarm is never quietly made less urgent).
    std::array<std::bitset<64>, 4> listed;
    std::array<QString, 4> listedKey;
    settings.beginGroup(section);
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys) {
        QString text;
        if (!valueText(settings.value(key), &text)) {
            found << problem(section, key, QStringLiteral("the value is not text"));
            continue;
        }
        if (key.compare(QStringLiteral("Expected"), Qt::CaseInsensitive) == 0) {
            readAddressList(section, key, text, found, [&units](int unit) { units.setExpected(unit); });
            continue;
        }
        if (const int priority = priorityOfKey(key)) {
            // The key's spelling as written is kept for the duplicate message.
            listedKey[size_t(priority)] = key;
            readAddressList(section, key, text, found,
                            [&listed, priority](int unit) { listed[size_t(priority)].set(size_t(unit)); });
            continue;
        }
        const int unit = addressOf(key);
        if (unit < 0) {
            found << problem(section, key, QStringLiteral("not an address 00 to 63 nor Expected"));
            continue;
        }
        const QString name = cleanName(text);
        if (name.isEmpty()) {
            found << problem(section, key, QStringLiteral("the name is empty"));
            continue;
        }
        units.setName(unit, name);
    }
    settings.endGroup();
    for (int unit = 0; unit < UnitTable::Size; ++unit) {
        int given = 0;
        // Priorities are walked from most urgent, so the first one found is set. A unit listed
        // under both Low and High gets High, and the Low listing is reported.
        for (int priority : {High, Medium, Low}) {
            if (!listed[size_t(priority)].test(size_t(unit)))
                continue;
            if (given == 0) {
                given = priority;
                units.setPriority(unit, priority);
                continue;
            }
            found << problem(section, listedKey[size_t(priority)],
                             QStringLiteral("%1 is listed under %2 already")
                                 .arg(QString::fromLatin1(addressText(unit)), listedKey[size_t(given)]));
        }
    }
    // With 25 faults, 20 are kept and one line says "5 more lines cannot be used".
    if (found.size() > badKeysTold) {
        const qsizetype more = found.size() - badKeysTold;
        found.resize(badKeysTold);
        found << QStringLiteral("Setting [%1]: %2 more lines cannot be used, ignored").arg(section).arg(more);
    }
    if (problems)
        *problems << found;
    return units;
}

QString SiteUnits::cleanName(const QString& text)
{
    QString clean = text;
    for (QChar& c : clean) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    clean = clean.simplified();
    if (clean.size() > maxNameLength)
        clean = clean.left(maxNameLength).trimmed();
    return clean;
}

void SiteUnits::setName(int unit, const QString& name)
{
    if (UnitTable::isUnit(unit))
        m_names[size_t(unit)] = cleanName(name);
}

QString SiteUnits::name(int unit) const
{
    return UnitTable::isUnit(unit) ? m_names[size_t(unit)] : QString();
}

void SiteUnits::setExpected(int unit, bool expected)
{
    if (UnitTable::isUnit(unit))
        m_expected.set(size_t(unit), expected);
}

bool SiteUnits::isExpected(int unit) const
{
    return UnitTable::isUnit(unit) && m_expected.test(size_t(unit));
}

void SiteUnits::setPriority(int unit, int priority)
{
    // A priority outside High to Low leaves the unit's priority as it was.
    if (UnitTable::isUnit(unit) && priority >= High && priority <= Low)
        m_priorities[size_t(unit)] = quint8(priority);
}

int SiteUnits::priority(int unit) const
{
    // An address outside the table gets defaultPriority.
    return UnitTable::isUnit(unit) ? m_priorities[size_t(unit)] : defaultPriority;
}

QString SiteUnits::priorityText(int priority)
{
    switch (priority) {
    case High:
        return QStringLiteral("High");
    case Low:
        return QStringLiteral("Low");
    default:
        // Any value other than High or Low reads as "Medium".
        return QStringLiteral("Medium");
    }
}

QString SiteUnits::label(int unit) const
{
    // "Address NN (name)", or just "Address NN" without a name: the prefix that AlarmJournalFormat
    // reads back.
    QString text = QStringLiteral("Address ") + QString::fromLatin1(addressText(unit));
    const QString unitName = name(unit);
    if (!unitName.isEmpty())
        text += QStringLiteral(" (") + unitName + QLatin1Char(')');
    return text;
}
