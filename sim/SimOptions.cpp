/*
 * Turns the command line into run settings and a Scenario in three passes. collect splits the
 * arguments into name and value pairs without judging the values. applySetting fills the plain
 * settings in command-line order. buildScenario picks a starting scenario (script, demo or none)
 * and adds the --units, --alarm, --silent and --damage entries in order. --help and --version end
 * parsing before any value is checked.
 */
#include "SimOptions.h"

#include "ScriptParser.h"
#include "TavrixVersion.h"
#include "TextPattern.h"
#include "ValueParsing.h"

namespace {

// Options that take a value, given as "--name=value" or as the next argument; apart from the two
// bare flags in collect, every other name is refused.
const QStringList ValuedOptions = {"units", "alarm",  "silent", "damage",     "line-every", "seed",
                                   "trace", "link",   "script", "piece",      "turnaround", "replay"};

// Line text for --units units that have no text of their own; TextPattern fills in its
// placeholders.
const QByteArray DefaultLine = "{time} UNIT {a} LINE {n}";

bool fail(QString* error, const QString& text) {
    *error = text;
    return false;
}

// Turns values into Latin-1 bytes for ValueParsing and scenario texts; Qt replaces characters
// outside Latin-1.
QByteArray latin1(const QString& text) {
    return text.toLatin1();
}

} // namespace

bool SimOptions::parse(const QStringList& arguments, QString* error) {
    if (!collect(arguments, error))
        return false;
    // Help and version win even over bad values: "--seed x --help" succeeds with m_help set.
    if (m_help || m_version)
        return true;
    // All settings are in place before buildScenario runs, so --line-every applies to --units
    // wherever it stands on the line.
    for (const Option& option : m_options)
        if (!applySetting(option, error))
            return false;
    // Checked after every option is applied, so --replay and --replay-timed may come in either
    // order.
    if (m_settings.replayTimed && m_settings.replayPath.isEmpty())
        return fail(error, "--replay-timed needs --replay FILE");
    return buildScenario(error);
}

bool SimOptions::collect(const QStringList& arguments, QString* error) {
    // Starts at 1 to skip the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        if (arg == "-h" || arg == "--help") {
            m_help = true;
            continue;
        }
        if (arg == "--version") {
            m_version = true;
            continue;
        }
        // The two bare flags. Written as "--pace=1" they take the '=' path and are refused as
        // unknown.
        if (arg == "--pace" || arg == "--replay-timed") {
            m_options.append({arg.mid(2), QString()});
            continue;
        }
        if (!arg.startsWith("--"))
            return fail(error, "unexpected argument " + arg + " (see --help)");
        QString name = arg.mid(2);
        QString value;
        const int equals = int(name.indexOf('='));
        if (equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        } else if (ValuedOptions.contains(name)) {
            if (i + 1 >= arguments.size())
                return fail(error, "--" + name + " needs a value");
            // The next argument is taken whatever it looks like, so "--trace --pace" writes the
            // trace to a file named "--pace".
            value = arguments.at(++i);
        }
        // Also catches names given with '=' that take no value, such as "--help=1".
        if (!ValuedOptions.contains(name))
            return fail(error, "unknown option --" + name + " (see --help)");
        // Every occurrence is kept. A later plain setting overwrites an earlier one, while units,
        // alarms, silences and damages add up.
        m_options.append({name, value});
    }
    return true;
}

bool SimOptions::applySetting(const Option& option, QString* error) {
    const QString& name = option.first;
    const QByteArray value = latin1(option.second);
    // Only plain settings are handled here. units, alarm, silent and damage fall through and are
    // read by buildScenario.
    if (name == "pace") {
        m_settings.pace = true;
    } else if (name == "link") {
        // Paths come from the QString, not the Latin-1 bytes, so names outside Latin-1 stay whole.
        m_settings.linkPath = option.second;
    } else if (name == "replay") {
        m_settings.replayPath = option.second;
    } else if (name == "replay-timed") {
        m_settings.replayTimed = true;
    } else if (name == "trace") {
        m_settings.tracePath = option.second;
    } else if (name == "script") {
        m_script = option.second;
    } else if (name == "seed") {
        if (!ValueParsing::seed(value, &m_settings.seed))
            return fail(error, "--seed needs a whole number");
        m_seedGiven = true;
    } else if (name == "turnaround") {
        // Read with the same parser as second values into turnaroundMs, which the help text gives
        // in milliseconds.
        if (!ValueParsing::seconds(value, &m_settings.turnaroundMs))
            return fail(error, "--turnaround needs milliseconds (0 or more)");
    } else if (name == "line-every") {
        if (!ValueParsing::seconds(value, &m_lineEvery))
            return fail(error, "--line-every needs seconds (0 or more)");
    } else if (name == "piece") {
        return setPieceRange(option.second, error);
    }
    return true;
}

bool SimOptions::setPieceRange(const QString& range, QString* error) {
    // "3-8" gives 3 and 8. "12" or "1-2-3" give a count other than two and fail.
    const QStringList parts = range.split('-');
    int low = 0;
    int high = 0;
    // Both ends must pass ValueParsing::positive and keep low <= high <= 250. "8-3" fails, and
    // "5-5" gives exactly five text bytes per reply.
    if (parts.size() != 2 || !ValueParsing::positive(latin1(parts.at(0)), &low) ||
        !ValueParsing::positive(latin1(parts.at(1)), &high) || low > high || high > 250)
        return fail(error, "--piece needs MIN-MAX bytes, 1 <= MIN <= MAX <= 250");
    m_settings.pieceMin = low;
    m_settings.pieceMax = high;
    return true;
}

bool SimOptions::buildScenario(QString* error) {
    // Decided before the script is read so that --units alone replaces the demo instead of adding
    // to it.
    bool unitsGiven = false;
    for (const Option& option : m_options)
        unitsGiven = unitsGiven || option.first == "units";
    // A script takes the demo's place, and --units then adds to what the script defines.
    if (!m_script.isEmpty()) {
        ScriptParser parser(m_scenario);
        if (!parser.parseFile(m_script, error))
            return false;
    } else if (!unitsGiven) {
        m_scenario = Scenario::lively();
    }
    // Applied in command-line order. unit() creates a unit the first time it is named, so an alarm
    // may come before the unit's --units entry.
    for (const Option& option : m_options) {
        const QString& name = option.first;
        // Each name matches at most one test, and && keeps an adder from being called for another
        // name.
        const bool failed = (name == "units" && !addUnits(option.second, error)) ||
                            (name == "alarm" && !addAlarm(option.second, error)) ||
                            (name == "silent" && !addSilent(option.second, error)) ||
                            (name == "damage" && !addDamage(option.second, error));
        if (failed)
            return false;
    }
    // A seed from the script applies only when --seed was not given.
    if (!m_seedGiven && m_scenario.seed)
        m_settings.seed = *m_scenario.seed;
    return true;
}

// A listed unit without text of its own from the script gets one counted line.
bool SimOptions::addUnits(const QString& list, QString* error) {
    for (const QString& item : list.split(',', Qt::SkipEmptyParts)) {
        int address = 0;
        if (!ValueParsing::address(latin1(item), &address))
            return fail(error, "--units: " + item + " is no address 0..63");
        UnitScript& unit = m_scenario.unit(address);
        // A unit that already has lines, from the script or an earlier listing, keeps them and
        // gets no second plan. With --line-every 0 it gets no line and answers NAK only.
        if (unit.lines.isEmpty() && m_lineEvery > 0)
            unit.lines.append(LinePlan{m_lineEvery, -1.0, DefaultLine});
    }
    return true;
}

// UNIT@START-END[/PERIOD]
bool SimOptions::addAlarm(const QString& option, QString* error) {
    const QString usage = "--alarm needs UNIT@START-END[/PERIOD] in seconds, e.g. 12@10-30/60";
    // "12@10-30/60" splits into address 12, range "10-30" and period "60".
    const QStringList unitAndTimes = option.split('@');
    if (unitAndTimes.size() != 2)
        return fail(error, usage);
    const QStringList rangeAndPeriod = unitAndTimes.at(1).split('/');
    // split always returns at least one piece, so at(0) exists even for "12@".
    const QStringList range = rangeAndPeriod.at(0).split('-');
    int address = 0;
    double end = 0;
    AlarmPlan plan;
    if (rangeAndPeriod.size() > 2 || range.size() != 2 ||
        !ValueParsing::address(latin1(unitAndTimes.at(0)), &address) ||
        !ValueParsing::seconds(latin1(range.at(0)), &plan.startSeconds) ||
        !ValueParsing::seconds(latin1(range.at(1)), &end) || end < plan.startSeconds)
        return fail(error, usage);
    // 30 - 10 gives a duration of 20 s. An END equal to START gives zero.
    plan.durationSeconds = end - plan.startSeconds;
    // A period of 60 is longer than 20 and passes; 15 would be refused.
    if (rangeAndPeriod.size() == 2 &&
        (!ValueParsing::seconds(latin1(rangeAndPeriod.at(1)), &plan.periodSeconds) ||
         plan.periodSeconds <= plan.durationSeconds))
        return fail(error, "--alarm: the period must be longer than the alarm");
    m_scenario.unit(address).alarms.append(plan);
    return true;
}

bool SimOptions::addSilent(const QString& list, QString* error) {
    for (const QString& item : list.split(',', Qt::SkipEmptyParts)) {
        int address = 0;
        if (!ValueParsing::address(latin1(item), &address))
            return fail(error, "--silent: " + item + " is no address 0..63");
        // Sets only the always-silent flag; timed silences come from scripts.
        m_scenario.unit(address).silent = true;
    }
    return true;
}

// KIND@UNIT/EVERY or KIND@UNIT:SECONDS
bool SimOptions::addDamage(const QString& option, QString* error) {
    const QString usage = "--damage needs KIND@UNIT/EVERY or KIND@UNIT:SECONDS, e.g. "
                          "missing-etx@3/50; kinds: " +
                          QString::fromLatin1(DamageKinds::allNames().join(", "));
    const QStringList kindAndRest = option.split('@');
    DamageRule rule;
    if (kindAndRest.size() != 2 || !DamageKinds::fromName(latin1(kindAndRest.at(0)), &rule.kind))
        return fail(error, usage);
    const QString rest = kindAndRest.at(1);
    // A '/' anywhere after '@' makes the rule periodic. "missing-etx@3/50" spoils every 50th reply
    // of unit 3; "noise@3:12.5" spoils the first reply at or after 12.5 s.
    const bool periodic = rest.contains('/');
    const QStringList parts = rest.split(periodic ? '/' : ':');
    int address = 0;
    // Without a separator the split gives one part, so "noise@3" is refused.
    const bool ok = parts.size() == 2 && ValueParsing::address(latin1(parts.at(0)), &address) &&
                    (periodic ? ValueParsing::positive(latin1(parts.at(1)), &rule.every)
                              : ValueParsing::seconds(latin1(parts.at(1)), &rule.atSeconds));
    if (!ok)
        return fail(error, usage);
    m_scenario.unit(address).damages.append(rule);
    return true;
}

QByteArray SimOptions::helpText() {
    // The script and placeholder sections come from ScriptParser::helpText and
    // TextPattern::helpText, so changes there appear here without edits.
    return "Usage: tavrix-unitsim [options]\n"
           "\n"
           "Plays the field units on a simulated bus: opens a pseudo-terminal in raw mode,\n"
           "links its slave side at a stable path and answers the console (the bus master)\n"
           "as the units would. Prints the link path as the first line on stdout, then runs\n"
           "until SIGINT or SIGTERM, and removes the link on the way out.\n"
           "\n"
           "Options:\n"
           "  --link PATH          where to link the terminal; default\n"
           "                       $XDG_RUNTIME_DIR/tavrix-unitsim/ttyBUS, or without\n"
           "                       XDG_RUNTIME_DIR /tmp/tavrix-unitsim-$UID/ttyBUS\n"
           "  --units LIST         the units on the bus, e.g. 1,2,5,12 (replaces the demo);\n"
           "                       each says a counted line every --line-every seconds\n"
           "  --line-every S       seconds between the lines of --units units (default 10;\n"
           "                       0: they only answer NAK)\n"
           "  --alarm U@START-END[/PERIOD]\n"
           "                       unit U raises an alarm at START and clears it at END\n"
           "                       (seconds since the console's first enquiry), again\n"
           "                       every PERIOD seconds\n"
           "  --silent LIST        units that are on the bus but never answer\n"
           "  --damage KIND@U/N    every Nth reply of unit U goes out spoiled\n"
           "  --damage KIND@U:S    the first reply of unit U at or after S seconds is spoiled\n"
           "                       KIND: missing-etx (no ETX: the console swallows the next\n"
           "                       reply, of any unit, as payload), bad-address (\"6x\"),\n"
           "                       address-64 (\"64\"), no-stx (third byte 'x'), noise (1-5\n"
           "                       stray bytes before an intact reply). Spoiled replies carry\n"
           "                       NAK, so the unit itself loses no text.\n"
           "  --script FILE        read the units from a script (see below; replaces the demo)\n"
           "  --seed N             seed of the text pieces and random values (default 1)\n"
           "  --piece MIN-MAX      text bytes per reply (default 1-12)\n"
           "  --pace               send each byte one line time after the other (10 bits at\n"
           "                       19200 baud, 521 us); without it answers go out at once\n"
           "  --turnaround MS      pause between the end of a frame and the answer, so the\n"
           "                       console has turned its line (default 2)\n"
           "  --trace FILE         write a trace of the bus to FILE, \"-\" for stderr\n"
           "  --replay FILE        play the units' side of a trace back instead of the units:\n"
           "                       each enquiry to a unit gets the next reply recorded for it\n"
           "                       (TX lines, in the recorded order); a unit whose replies are\n"
           "                       used up stays silent. FILE is a trace of this simulator or\n"
           "                       one saved by the console's bus monitor. The file is\n"
           "                       read as it plays (any size); one with no reply or a line\n"
           "                       over 1 MiB is refused at the start\n"
           "  --replay-timed       with --replay: send the replies at their recorded times,\n"
           "                       counted from the console's first frame, whatever it polls\n"
           "  -h, --help           this text\n"
           "  --version            the program's name and version\n"
           "\n"
           "Without --units and --script the demo bus runs: units 01 02 03 05 08 12 20 talk\n"
           "at different rates, unit 12 raises \"FIRE ZONE 3\" at 8 s, clears it at 20 s and\n"
           "again every 40 s, unit 07 is silent. --alarm, --silent and --damage add to it.\n"
           "\n"
           "On the bus:\n"
           "  Frames from the console are SOH, 0-2 address digits, STX, payload, ETX; any SOH\n"
           "  starts a new frame. A unit answers an enquiry (payload ENQ) carrying its own\n"
           "  two-digit address with SOH, address, STX, payload, one trailing byte, ETX: the\n"
           "  payload is NAK when it has nothing to say, else the next piece of its text.\n"
           "  Lines end with CR LF; an alarm is ESC \"[1a\" before a line, its end ESC \"[0a\".\n"
           "  The unaddressed enquiry (01 02 05 03) gets no answer. Key commands \"]PROGRAMM\",\n"
           "  \"/U\", \"/D\", \"/S\", \"/B\", \"/X\", \"/R\" draw the unit's 11 x 41 screen with\n"
           "  escape sequences; \"<READTIME\" is answered with ESC \"[TD\" and six BCD bytes\n"
           "  (day month year hour minute second); \"<SETTIME\" with twelve digits ddmmyyhhmmss\n"
           "  sets the unit's clock. Screen and clock answers are bare bytes, not framed.\n"
           "\n"
           "Script (--script), one directive per line; A is an address 0..63, S seconds\n"
           "counted from the console's first enquiry (a late start misses nothing):\n" +
           ScriptParser::helpText() +
           "Example:\n"
           "  unit 5 lines every 2 'Temp {temp} C'\n"
           "  alarm 12 at 10 for 20 every 60 'FIRE ZONE 3' 'FIRE ZONE 3 CLEARED'\n"
           "  silent 7\n"
           "  damage 3 missing-etx every 50\n"
           "Placeholders in line texts:\n" +
           TextPattern::helpText() +
           "\n"
           "Trace (--trace), one line per event, headed by milliseconds since start\n"
           "(printf \"%9.3f \"). Bytes are shown as runs of printable ASCII in double quotes\n"
           "and every other byte (also '\"' and '\\') as two upper-case hex digits.\n"
           "  T RX 01 'AA' 02 PAYLOAD 03  WHAT   one line per frame received: AA is the\n"
           "                       address text as received (empty for the unaddressed\n"
           "                       enquiry); WHAT is one of: poll AA | poll (unaddressed) |\n"
           "                       key K | clock read | clock set \"DIGITS\" | unknown,\n"
           "                       then \" (no unit)\" or \" (silent)\" when nobody answers\n"
           "     e.g.    46.210 RX 01 '05' 02 05 03  poll 05\n"
           "             12.004 RX 01 '' 02 05 03  poll (unaddressed)\n"
           "  T RX junk BYTES      bytes that belong to no frame\n"
           "  T TX 'AA' nak        a NAK reply\n"
           "  T TX 'AA' text PAYLOAD                a text reply (payload without the\n"
           "                                         trailing byte)\n"
           "  T TX 'AA' damaged KIND BYTES          a spoiled reply, all its bytes\n"
           "  T TX 'AA' screen BYTES                screen drawing, bare escape sequences\n"
           "  T TX 'AA' clock BYTES                 clock answer, ESC \"[TD\" and six bytes\n"
           "  T EV 'AA' TEXT       something a unit did: alarm raised/cleared, clock set,\n"
           "                       programming mode on/off, command ignored\n"
           "  T SCR 'AA' RR |41 cells| [hl C-C]     the unit's screen row RR after drawing;\n"
           "                       hl: the first and last highlighted column\n"
           "  # ...                header lines: link, terminal, units\n"
           "  T TX 'PP' wire BYTES  WHAT            bytes as they arrived at the console, all\n"
           "                       of them (frame, trailing byte, damage, noise): PP is the\n"
           "                       unit polled when they came, WHAT what the console made of\n"
           "                       them (kind, then its faults); a replay writes these too\n"
           "TX lines are written when the first byte goes out.\n"
           "\n"
           "The console's bus monitor saves the same format, seen from the same side: its\n"
           "RX lines are the frames the console sent (\"RX junk\" for a frame cut short) and\n"
           "its TX lines are wire lines. In any trace, BYTES end at two blanks outside quotes.\n";
}

QByteArray SimOptions::versionText() {
    // The version macro must expand to a string literal, because it is joined to its neighbours by
    // literal concatenation.
    return "tavrix-unitsim " TAVRIX_VERSION " (field-unit simulator of the Tavrix console)\n";
}
