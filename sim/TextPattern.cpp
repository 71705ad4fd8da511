/*
 * Expands a pattern by copying the text between placeholders and replacing each {name}. The value
 * comes from the context, the shared random generator, or an item of a "|" list. Every control
 * byte in the result then becomes "?".
 */
#include "TextPattern.h"

#include <QList>
#include <QRandomGenerator>

namespace {

QByteArray twoDigits(int value) {
    return QByteArray::number(value).rightJustified(2, '0');
}

QByteArray choice(const QByteArray& list, int index) {
    const QList<QByteArray> items = list.split('|');
    // The index wraps around the item count. For example, {cycle:A|B} with counter 3 gives index 2
    // % 2 = 0, so "A".
    return items.at(index % items.size());
}

QByteArray placeholder(const QByteArray& name, const PatternContext& c, QRandomGenerator& random) {
    if (name == "n")
        return QByteArray::number(c.counter);
    if (name == "a")
        return twoDigits(c.address);
    if (name == "time")
        return c.unitTime.toString("hh:mm:ss").toLatin1();
    if (name == "date")
        return c.unitTime.toString("dd/MM/yy").toLatin1();
    if (name == "temp")
        return QByteArray::number(c.temperature, 'f', 1);
    if (name == "r")
        return QByteArray::number(random.bounded(100));
    if (name.startsWith("pick:")) {
        const QByteArray list = name.mid(5);
        // There is one more item than there are bars, so each item is equally likely.
        return choice(list, random.bounded(int(list.count('|')) + 1));
    }
    if (name.startsWith("cycle:"))
        return choice(name.mid(6), c.counter - 1);
    // An unknown name comes back with its braces, exactly as written.
    return '{' + name + '}';
}

QByteArray withoutControlBytes(QByteArray text) {
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    return text;
}

} // namespace

QByteArray TextPattern::expand(const QByteArray& pattern, const PatternContext& context,
                               QRandomGenerator& random) {
    QByteArray out;
    int at = 0;
    while (at < pattern.size()) {
        const int open = pattern.indexOf('{', at);
        // A "{" with no later "}" ends the expansion, and the rest is copied unchanged. A name
        // runs to the first "}", so "{a{b}" yields the unknown name "a{b".
        const int close = open < 0 ? -1 : pattern.indexOf('}', open);
        if (close < 0) {
            out += pattern.mid(at);
            break;
        }
        out += pattern.mid(at, open - at);
        out += placeholder(pattern.mid(open + 1, close - open - 1), context, random);
        at = close + 1;
    }
    // Cleaning runs after expansion, so it covers literal text and placeholder values alike.
    return withoutControlBytes(out);
}

QByteArray TextPattern::helpText() {
    return "  {n} line counter from 1      {a} unit address, two digits\n"
           "  {time} unit clock hh:mm:ss   {date} unit clock dd/mm/yy\n"
           "  {temp} a wandering temperature, one decimal   {r} random 0..99\n"
           "  {pick:A|B|C} a random choice {cycle:A|B} each in turn, by counter\n";
}
