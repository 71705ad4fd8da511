/*
 * Reads a scenario script line by line into the Scenario given at construction. split cuts each
 * line into words, parseLine picks a handler by the first word, and each handler checks the word
 * count and keywords before it adds a plan to its unit. The first bad line stops the parse, and
 * its 1-based number goes in front of the message. Plans from earlier lines stay in the scenario.
 */
#include "ScriptParser.h"

#include "Scenario.h"
#include "ValueParsing.h"

#include <QFile>

namespace {

// Stores the message and returns false, so a check can fail and return in one statement.
bool fail(QString* error, const QString& text) {
    *error = text;
    return false;
}

QString quoted(const QByteArray& word) {
    return '"' + QString::fromLatin1(word) + '"';
}

} // namespace

ScriptParser::ScriptParser(Scenario& scenario) : m_scenario(scenario) {}

bool ScriptParser::parseFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, path + ": " + file.errorString());
    // The line number already leads the message, so it reads like "path:3: unknown directive ...".
    if (!parseText(file.readAll(), error)) {
        *error = path + ":" + *error;
        return false;
    }
    return true;
}

bool ScriptParser::parseText(const QByteArray& text, QString* error) {
    // A final newline leaves an empty last piece, which gives no words and is accepted. The CR of
    // CRLF lines is dropped by split as a blank.
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString lineError;
        if (!parseLine(lines.at(i), &lineError))
            return fail(error, QString::number(i + 1) + ": " + lineError);
    }
    return true;
}

bool ScriptParser::parseLine(const QByteArray& line, QString* error) {
    Words w;
    if (!split(line, &w, error))
        return false;
    if (w.isEmpty())
        return true;
    // Directives are matched exactly and with case.
    const QByteArray directive = w.first();
    if (directive == "unit")
        return unitDirective(w, error);
    if (directive == "alarm")
        return alarmDirective(w, error);
    if (directive == "silent")
        return silentDirective(w, error);
    if (directive == "damage")
        return damageDirective(w, error);
    if (directive == "seed")
        return seedDirective(w, error);
    return fail(error, "unknown directive " + quoted(directive));
}

// unit A [lines every S [from S] 'TEXT']
bool ScriptParser::unitDirective(const Words& w, QString* error) {
    int address = 0;
    if (w.size() < 2 || !ValueParsing::address(w.at(1), &address))
        return fail(error, "expected: unit ADDRESS (0..63)");
    // "unit A" alone only creates the unit, with no plans.
    if (w.size() == 2) {
        m_scenario.unit(address);
        return true;
    }
    LinePlan plan;
    // Six words are "unit A lines every S TEXT". Eight add "from S" before the text, as in unit 5
    // lines every 2 from 1 'Temp {temp} C'.
    const bool hasFrom = w.size() == 8;
    if ((w.size() != 6 && !hasFrom) || w.at(2) != "lines" || w.at(3) != "every" ||
        !ValueParsing::seconds(w.at(4), &plan.everySeconds) || plan.everySeconds <= 0 ||
        (hasFrom && (w.at(5) != "from" || !ValueParsing::seconds(w.at(6), &plan.fromSeconds))))
        return fail(error, "expected: unit ADDRESS lines every SECONDS [from SECONDS] 'TEXT'");
    // The text is the last word, quoted or bare: w[5] with six words, w[7] with eight.
    plan.pattern = w.last();
    m_scenario.unit(address).lines.append(plan);
    return true;
}

// alarm A at S for S [every S] ['RAISED' ['CLEARED']]
bool ScriptParser::alarmDirective(const Words& w, QString* error) {
    const QString usage = "expected: alarm ADDRESS at SECONDS for SECONDS [every SECONDS] "
                          "['RAISED LINE' ['CLEARED LINE']]";
    int address = 0;
    AlarmPlan plan;
    if (w.size() < 6 || !ValueParsing::address(w.at(1), &address) || w.at(2) != "at" ||
        !ValueParsing::seconds(w.at(3), &plan.startSeconds) || w.at(4) != "for" ||
        !ValueParsing::seconds(w.at(5), &plan.durationSeconds))
        return fail(error, usage);
    int next = 6;
    // "every" counts as a keyword only when a value follows it. With exactly seven words, the
    // seventh is the raised line.
    if (w.size() > 7 && w.at(6) == "every") {
        if (!ValueParsing::seconds(w.at(7), &plan.periodSeconds) ||
            plan.periodSeconds <= plan.durationSeconds)
            return fail(error, "the alarm period must be longer than its duration");
        next = 8;
    }
    // At most two texts may follow, raised then cleared; any that are left out keep AlarmPlan's
    // defaults.
    if (w.size() > next + 2)
        return fail(error, usage);
    if (w.size() > next)
        plan.raisedLine = w.at(next);
    if (w.size() > next + 1)
        plan.clearedLine = w.at(next + 1);
    m_scenario.unit(address).alarms.append(plan);
    return true;
}

// silent A [from S [for S | for N polls]]
bool ScriptParser::silentDirective(const Words& w, QString* error) {
    const QString usage = "expected: silent ADDRESS [from SECONDS [for SECONDS | for N polls]]";
    int address = 0;
    // Allowed counts: 2 for "silent A", 4 for "from S" (for good), 6 for "for D" seconds, 7 for
    // "for N polls".
    if ((w.size() != 2 && w.size() != 4 && w.size() != 6 && w.size() != 7) ||
        !ValueParsing::address(w.at(1), &address))
        return fail(error, usage);
    if (w.size() == 2) {
        m_scenario.unit(address).silent = true;
        return true;
    }
    SilencePlan plan;
    if (w.at(2) != "from" || !ValueParsing::seconds(w.at(3), &plan.fromSeconds))
        return fail(error, usage);
    // A zero duration is refused here because SilencePlan reads zero as for good, which the
    // four-word form already says.
    if (w.size() == 6 && (w.at(4) != "for" || !ValueParsing::seconds(w.at(5), &plan.durationSeconds) ||
                          plan.durationSeconds <= 0))
        return fail(error, usage);
    // For "silent 7 from 30 for 5 polls", frames is 5 and the duration stays zero.
    if (w.size() == 7 && (w.at(4) != "for" || w.at(6) != "polls" ||
                          !ValueParsing::positive(w.at(5), &plan.frames)))
        return fail(error, usage);
    m_scenario.unit(address).silences.append(plan);
    return true;
}

// damage A KIND every N | damage A KIND at S
bool ScriptParser::damageDirective(const Words& w, QString* error) {
    int address = 0;
    DamageRule rule;
    if (w.size() != 5 || !ValueParsing::address(w.at(1), &address))
        return fail(error, "expected: damage ADDRESS KIND every N | damage ADDRESS KIND at SECONDS");
    if (!DamageKinds::fromName(w.at(2), &rule.kind))
        return fail(error, "unknown damage " + quoted(w.at(2)) + "; known: " +
                               QString::fromLatin1(DamageKinds::allNames().join(", ")));
    // The keyword in word 3 decides whether every or atSeconds is filled. The other keeps its
    // default, and summary tells the two forms apart by every > 0.
    const bool ok = (w.at(3) == "every" && ValueParsing::positive(w.at(4), &rule.every)) ||
                    (w.at(3) == "at" && ValueParsing::seconds(w.at(4), &rule.atSeconds));
    if (!ok)
        return fail(error, "expected: every N (replies) or at SECONDS");
    m_scenario.unit(address).damages.append(rule);
    return true;
}

bool ScriptParser::seedDirective(const Words& w, QString* error) {
    quint32 seed = 0;
    if (w.size() != 2 || !ValueParsing::seed(w.at(1), &seed))
        return fail(error, "expected: seed NUMBER");
    // Only stored in the scenario; SimOptions uses it when --seed is absent.
    m_scenario.seed = seed;
    return true;
}

// Splits on blank, tab and CR. A quote opens text only where a word starts, and its contents, even
// when empty, become one word. Inside a bare word, quotes and '#' are plain bytes, so a#b is one
// word.
bool ScriptParser::split(const QByteArray& line, Words* words, QString* error) {
    int i = 0;
    const int n = int(line.size());
    while (i < n) {
        const char c = line.at(i);
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '\'' || c == '"') {
            // Only the same quote character closes the text, so 'it"s' holds a double quote.
            const int close = int(line.indexOf(c, i + 1));
            if (close < 0)
                return fail(error, "text without its closing quote");
            words->append(line.mid(i + 1, close - i - 1));
            i = close + 1;
        } else {
            int end = i;
            while (end < n && line.at(end) != ' ' && line.at(end) != '\t' && line.at(end) != '\r')
                ++end;
            words->append(line.mid(i, end - i));
            i = end;
        }
    }
    return true;
}

// SimOptions::helpText places this text inside its own.
QByteArray ScriptParser::helpText() {
    return "  unit A                                a unit that answers (NAK until it has text)\n"
           "  unit A lines every S [from S] 'TEXT'  a text line every S seconds, the first at\n"
           "                                        'from' (default: after S); repeatable\n"
           "  alarm A at S for D [every P] ['RAISED LINE' ['CLEARED LINE']]\n"
           "                                        alarm raised at S, cleared D seconds later,\n"
           "                                        again every P seconds (P > D)\n"
           "  silent A                              on the bus but never answers anything\n"
           "  silent A from S [for D | for N polls] answers nothing from S seconds on, for D\n"
           "                                        seconds or its next N polls (for good\n"
           "                                        without 'for')\n"
           "  damage A KIND every N                 every Nth reply of the unit is spoiled\n"
           "  damage A KIND at S                    its first reply at or after S seconds is\n"
           "                                        spoiled; KIND as for --damage\n"
           "  seed N                                random seed (--seed wins)\n"
           "  # comment; texts in 'single' or \"double\" quotes\n";
}
