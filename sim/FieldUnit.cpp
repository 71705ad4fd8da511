/*
 * Simulates one unit on the bus. A poll first lets alarms and due periodic lines add text to the
 * unit's output. The reply is then one of three things: a spoiled frame chosen by the damage plan,
 * a nothing-to-report frame when no text waits, or a frame carrying a piece of the waiting text.
 * Commands go to the clock, and anything else goes to the programming menu, whose drawing is
 * collected from the unit's screen and returned as the reply. Temperatures, piece sizes and
 * spoiled bytes all draw from the unit's own generator. Notable happenings gather in an event list
 * that takeEvents hands over and empties.
 */
#include "FieldUnit.h"

#include "BusBytes.h"
#include "busmonitor/ByteText.h"
#include "PatternContext.h"
#include "ReplyFrames.h"
#include "TextPattern.h"

namespace {

const QByteArray ProgrammingKey = "]PROGRAMM";
const QByteArray ReadTime = "<READTIME";
const QByteArray SetTime = "<SETTIME";

// Puts the ESC byte in front of a sequence; the status and clock escapes below are built this way.
QByteArray escape(const char* sequence) {
    return QByteArray(1, BusBytes::ESC) + sequence;
}

} // namespace

// The address text is padded to at least two digits (address 5 gives "05") and never cut. The
// generator seed mixes in the address: seed 3 with address 5 gives 3 * 7919 + 5 = 23762.
FieldUnit::FieldUnit(const UnitScript& script, quint32 seed, int pieceMin, int pieceMax)
    : m_address(script.address),
      m_addressText(QByteArray::number(script.address).rightJustified(2, '0')),
      m_silent(script.silent), m_silences(script.silences), m_pieceMin(pieceMin), m_pieceMax(pieceMax),
      // Each unit draws from its own sequence, so one unit's script does not
      // change what the others say.
      m_random(seed * 7919u + quint32(script.address)), m_damage(script.damages),
      m_menu(script.address) {
    // Each line source takes its starting temperature from the unit's generator, in the order the
    // script lists the lines.
    for (const LinePlan& plan : script.lines)
        m_lines.append(LineSource(plan, m_random));
    for (const AlarmPlan& plan : script.alarms)
        m_alarms.append(AlarmCycle(plan));
}

bool FieldUnit::ignoresFrameAt(qint64 nowMs) {
    if (m_silent)
        return true;
    // Resizing on every call keeps one counter per silence even when the list is empty, with new
    // counters starting at zero.
    m_framesIgnored.resize(m_silences.size());
    for (int i = 0; i < m_silences.size(); ++i) {
        // Only the first silence that covers the time counts the frame, and it is given the number
        // of frames it has already ignored.
        if (m_silences.at(i).covers(nowMs / 1000.0, m_framesIgnored.at(i))) {
            ++m_framesIgnored[i];
            return true;
        }
    }
    return false;
}

// Text is produced and the reply counted before the damage check. A spoiled reply therefore still
// advances the count, and the waiting text stays queued for a later reply.
UnitReply FieldUnit::answerPoll(qint64 nowMs) {
    produceText(nowMs);
    ++m_replies;
    if (const auto kind = m_damage.forReply(m_replies, nowMs))
        return damagedReply(*kind);
    if (m_output.isEmpty())
        return UnitReply{ReplyFrames::nothingToReport(m_addressText), "nak", QByteArray()};
    return textReply();
}

UnitReply FieldUnit::textReply() {
    // bounded excludes its upper limit, hence the + 1: with pieceMin 4 and pieceMax 8 the piece
    // size drawn is 4 to 8.
    const QByteArray piece = m_output.take(int(m_random.bounded(m_pieceMin, m_pieceMax + 1)));
    return UnitReply{ReplyFrames::reply(m_addressText, piece), "text", piece};
}

UnitReply FieldUnit::damagedReply(DamageKind kind) {
    const QByteArray bytes = ReplyFrames::damaged(kind, m_addressText, m_random);
    return UnitReply{bytes, "damaged " + DamageKinds::name(kind), bytes};
}

void FieldUnit::produceText(qint64 nowMs) {
    for (AlarmCycle& alarm : m_alarms)
        for (bool raised : alarm.edgesUntil(nowMs))
            raiseOrClearAlarm(alarm.plan(), raised);
    for (LineSource& source : m_lines) {
        // Once the backlog reaches BacklogLimit, a due line is not taken and its source is not
        // advanced. It stays due and goes out at a later poll, after the output has drained.
        if (source.isDue(nowMs) && m_output.size() < BacklogLimit)
            m_output.appendLine(source.takeLine(nowMs, m_address, m_clock.now(), m_random));
    }
}

// The console takes one escape per line end, so each status escape comes
// with a line of its own.
void FieldUnit::raiseOrClearAlarm(const AlarmPlan& plan, bool raised) {
    // Only raising adds to the count, so a cleared line expands with the same count as the last
    // raising.
    if (raised)
        ++m_alarmCount;
    const QByteArray line = expand(raised ? plan.raisedLine : plan.clearedLine);
    m_output.appendUrgent(escape(raised ? "[1a" : "[0a") + line + "\r\n");
    m_events.append((raised ? "alarm raised: " : "alarm cleared: ") + line);
}

QByteArray FieldUnit::expand(const QByteArray& pattern) {
    // Alarm lines use the running alarm count as their counter and a fixed 21.0 as their
    // temperature, not a line source's wandering value.
    const PatternContext context{m_alarmCount, m_address, m_clock.now(), 21.0};
    return TextPattern::expand(pattern, context, m_random);
}

std::optional<UnitReply> FieldUnit::handleCommand(const QByteArray& payload) {
    // The clock read must match exactly. The set command carries its digits after the prefix and
    // is never answered. Any other payload is treated as a key.
    if (payload == ReadTime)
        return clockReadCommand();
    if (payload.startsWith(SetTime)) {
        clockSetCommand(payload.mid(SetTime.size()));
        return std::nullopt;
    }
    return keyCommand(payload);
}

std::optional<UnitReply> FieldUnit::keyCommand(const QByteArray& key) {
    // The programming key always re-enters the menu, even when it is already active, which resets
    // the selection and redraws the whole screen.
    if (key == ProgrammingKey) {
        m_menu.enter(m_screen, m_clock);
        m_events.append("programming mode on");
        return screenReply();
    }
    // Remembered so that leaving the menu through a key can be logged.
    const bool wasActive = m_menu.isActive();
    if (!m_menu.pressKey(key, m_screen, m_clock)) {
        m_events.append("command ignored: " + ByteText::readable(key));
        return std::nullopt;
    }
    if (wasActive && !m_menu.isActive())
        m_events.append("programming mode off");
    return screenReply();
}

UnitReply FieldUnit::screenReply() {
    const QByteArray bytes = m_screen.takeOutput();
    return UnitReply{bytes, "screen", bytes};
}

// The reply is the bare sequence, without a frame: the console's terminal
// ignores bytes outside a sequence anyway.
UnitReply FieldUnit::clockReadCommand() {
    const QByteArray bytes = escape("[TD") + m_clock.bcdFields();
    return UnitReply{bytes, "clock", bytes};
}

void FieldUnit::clockSetCommand(const QByteArray& digits) {
    if (m_clock.setFromDigits(digits))
        m_events.append("clock set to " + m_clock.now().toString("dd/MM/yy hh:mm:ss").toLatin1());
    else
        m_events.append("clock not set, bad digits: " + ByteText::readable(digits));
}

QList<QByteArray> FieldUnit::takeEvents() {
    // Copies and then clears, so each event is handed over only once.
    QList<QByteArray> events = m_events;
    m_events.clear();
    return events;
}
