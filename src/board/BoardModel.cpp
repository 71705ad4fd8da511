/*
 * Keeps the board's picture of every bus under one root topic, built from broker messages passed
 * to take, and gives it to pages as a full snapshot or as incremental changes. Each bus record
 * holds its status, name, journal ring, its units (state plus a bounded ring of lines, kept in
 * unit order) and, optionally, the alarm list the bus itself publishes. take notes what changed in
 * the m_changed* members and queues new journal entries and lines; takeChanges and takeLines hand
 * these over and clear them, so each change is sent once. Every store is bounded, and
 * dropSilentBuses lets go of buses that have been quiet too long. Without a published list, alarms
 * are derived from unit states.
 */
#include "board/BoardModel.h"

#include "publish/AlarmListMessage.h"
#include "publish/BusStatusMessage.h"
#include "publish/JournalMessage.h"
#include "publish/LineMessage.h"
#include "publish/SiteTime.h"
#include "publish/UnitStateSnapshot.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cctype>

namespace {

// Unit numbers are two decimal digits, 0..63; a bus's published alarm list is read up to twice
// that.
constexpr int maxUnits = 64;
constexpr qsizetype maxNameLength = 200;
constexpr qsizetype maxAlarmsPerBus = 2 * maxUnits;
// A bus's friendly name, as the bus itself bounds it.
constexpr qsizetype maxBusNameLength = 64;

// A text of the broker's, cut to a size a page shows.
QString bounded(const QString& text, qsizetype limit)
{
    // A text no longer than the limit comes back unchanged.
    return text.left(limit);
}

// "NN", 00..63.
int unitNumber(const QByteArray& text)
{
    // Exactly two ASCII digits: "07" gives 7, "64" gives -1, and "7" or "+1" give -1. The unsigned
    // char cast keeps isdigit defined for bytes above 127.
    if (text.size() != 2 || !std::isdigit(static_cast<unsigned char>(text[0]))
        || !std::isdigit(static_cast<unsigned char>(text[1])))
        return -1;
    const int unit = text.toInt();
    return unit < maxUnits ? unit : -1;
}

} // namespace

// Delegates with the default limits.
BoardModel::BoardModel(const QByteArray& root) : BoardModel(root, Limits()) {}

BoardModel::BoardModel(const QByteArray& root, Limits limits) : m_root(root), m_limits(limits) {}

// An empty trust list trusts every prefix. Otherwise matches are whole segments: trusted "site/a"
// accepts "site/a" and "site/a/b" but not "site/ab".
bool BoardModel::trusted(const QString& prefix) const
{
    if (m_trusted.isEmpty())
        return true;
    for (const QString& trusted : m_trusted) {
        if (prefix == trusted || prefix.startsWith(trusted + QLatin1Char('/')))
            return true;
    }
    return false;
}

// A known bus only gets its heard time refreshed, without the trust or size checks again. A new
// bus is admitted only if trusted and there is room, and it is marked changed so pages learn of
// it.
BoardModel::Bus* BoardModel::bus(const QString& prefix, const QDateTime& now)
{
    auto it = m_buses.find(prefix);
    if (it != m_buses.end()) {
        it->second.heard = now;
        return &it->second;
    }
    if (!trusted(prefix)) {
        bound(QStringLiteral("bus outside the trusted prefixes left out"), prefix.left(200));
        return nullptr;
    }
    if (static_cast<int>(m_buses.size()) >= m_limits.buses) {
        bound(QStringLiteral("bus table full (%1 buses): a new bus left out").arg(m_limits.buses), prefix.left(200));
        return nullptr;
    }
    m_changedBuses.insert(prefix);
    Bus& record = m_buses[prefix];
    record.heard = now;
    return &record;
}

// Only a bus that is not "online" and was heard at least silentBusSeconds ago goes: heard at 10:00
// with a limit of 600 s, it is dropped at 10:10. Its pending changes are dropped with it, and
// alarms are flagged because its alarms vanish.
int BoardModel::dropSilentBuses(const QDateTime& now)
{
    int dropped = 0;
    for (auto it = m_buses.begin(); it != m_buses.end();) {
        const Bus& record = it->second;
        if (record.status != QLatin1String("online") && record.heard.isValid()
            && record.heard.secsTo(now) >= m_limits.silentBusSeconds) {
            bound(QStringLiteral("bus silent for %1 s let go").arg(m_limits.silentBusSeconds), it->first.left(200));
            m_changedBuses.remove(it->first);
            m_changedUnits.erase(it->first);
            it = m_buses.erase(it);
            m_changedAlarms = true;
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

// Every rejection returns through leaveOut.
bool BoardModel::take(const QByteArray& topic, const QByteArray& payload, bool retained,
                      const QDateTime& now)
{
    // The separator is included so that root "site" does not match "sitex/...".
    if (!topic.startsWith(m_root + '/'))
        return leaveOut();
    if (payload.size() > m_limits.payloadBytes) {
        bound(QStringLiteral("message over %1 bytes left out").arg(m_limits.payloadBytes),
              QString::fromUtf8(topic.left(200)));
        return leaveOut();
    }
    // rootLevels counts the root's segments ("a/b" gives 2). For root "site",
    // "site/bus1/unit/07/state" has 5 parts: unit 7, prefix "site/bus1"; "site/unit/07/state" is
    // also accepted, with the root itself as prefix.
    const QList<QByteArray> parts = topic.split('/');
    const QByteArray& leaf = parts.last();
    const int rootLevels = static_cast<int>(m_root.count('/')) + 1;

    // <prefix>/unit/NN/state, <prefix>/unit/NN/line
    if (parts.size() >= rootLevels + 3 && parts[parts.size() - 3] == "unit"
        && (leaf == "state" || leaf == "line")) {
        const int unit = unitNumber(parts[parts.size() - 2]);
        if (unit < 0)
            return leaveOut();
        const QString prefix = QString::fromUtf8(parts.mid(0, parts.size() - 3).join('/'));
        return takeUnit(prefix, unit, leaf, payload, now);
    }
    // Bus-level topics need at least one segment after the root; the prefix is everything but the
    // leaf.
    if (parts.size() < rootLevels + 1
        || (leaf != "status" && leaf != "journal" && leaf != "alarms" && leaf != "name"))
        return leaveOut();
    const QString prefix = QString::fromUtf8(parts.mid(0, parts.size() - 1).join('/'));

    if (leaf == "name") {
        Bus* record = bus(prefix, now);
        if (!record)
            return leaveOut();
        // One line of text, cut: it is shown, never interpreted.
        QString name = QString::fromUtf8(payload.left(4 * maxBusNameLength));
        // Control and format characters become spaces; simplified then trims and collapses each
        // run of whitespace.
        for (QChar& c : name)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                c = QLatin1Char(' ');
        name = name.simplified().left(maxBusNameLength);
        // Only a real change marks the bus.
        if (name != record->name) {
            record->name = name;
            m_changedBuses.insert(prefix);
        }
        return true;
    }

    // since moves only when the status changes or was never set; a retained status arrived with no
    // sign of when it changed, so its time is marked unknown.
    if (leaf == "status") {
        const auto message = BusStatusMessage::fromPayload(payload);
        if (!message)
            return leaveOut();
        Bus* record = bus(prefix, now);
        if (!record)
            return leaveOut();
        const QString status = QString::fromLatin1(message->name());
        if (status != record->status || !record->since.isValid()) {
            record->status = status;
            record->since = now;
            record->sinceKnown = !retained;
            m_changedBuses.insert(prefix);
        }
        return true;
    }
    // The journal does not mark the bus changed: new entries reach pages under "journal". Both the
    // per-bus ring and the pending queue drop their oldest entries first.
    if (leaf == "journal") {
        Bus* record = bus(prefix, now);
        if (!record)
            return leaveOut();
        const QString text = JournalMessage::fromPayload(payload).text;
        record->journal.push_back(text);
        while (static_cast<int>(record->journal.size()) > m_limits.journalLines)
            record->journal.pop_front();
        m_newJournal.append(QJsonObject{{QStringLiteral("bus"), prefix}, {QStringLiteral("text"), text}});
        if (m_newJournal.size() > 4 * m_limits.journalLines) // between two batches
            m_newJournal.removeFirst();
        return true;
    }

    // alarms: the bus's list, or its removal (an empty retained message).
    Bus* record = bus(prefix, now);
    if (!record)
        return leaveOut();
    // Without its list the bus's alarms are derived from unit states again.
    if (payload.isEmpty()) {
        record->alarmList.reset();
        m_changedAlarms = true;
        return true;
    }
    // At most maxAlarmsPerBus alarms are read; each text is cut before it is stored.
    const auto message = AlarmListMessage::fromPayload(payload, maxAlarmsPerBus);
    if (!message)
        return leaveOut();
    QJsonArray list;
    for (AlarmRecord alarm : message->alarms) {
        alarm.name = bounded(alarm.name, maxNameLength);
        alarm.text = bounded(alarm.text, m_limits.lineChars);
        alarm.by = bounded(alarm.by, 64);
        list.append(alarm.toJson());
    }
    record->alarmList = list;
    m_changedAlarms = true;
    return true;
}

bool BoardModel::takeUnit(const QString& prefix, int unit, const QByteArray& leaf,
                          const QByteArray& payload, const QDateTime& now)
{
    Bus* record = bus(prefix, now);
    if (!record)
        return leaveOut();

    if (leaf == "state") {
        // erase returns how many it removed, so only a unit that existed is reported as removed.
        if (payload.isEmpty()) { // the retained state removed
            if (record->units.erase(unit)) {
                m_changedUnits[prefix].insert(unit);
                m_changedAlarms = true;
            }
            return true;
        }
        int stateUnit = -1;
        // A payload that is not a JSON object reaches fromJson as an empty object; a state naming
        // another unit than its topic is left out.
        auto published = UnitStateSnapshot::fromJson(QJsonDocument::fromJson(payload).object(), &stateUnit);
        if (!published || stateUnit != unit)
            return leaveOut();
        published->name = bounded(published->name, maxNameLength);
        const QJsonObject state = published->toJsonObject(unit);
        Unit& u = record->units[unit];
        const bool wasAlarm = u.state.value(QStringLiteral("alarm")).toBool();
        const bool isAlarm = state.value(QStringLiteral("alarm")).toBool();
        // alarmSeen is set on the first alarming state and cleared when the alarm ends, so
        // repeated states keep the original raised time.
        if (isAlarm && !u.alarmSeen.isValid())
            u.alarmSeen = now;
        if (!isAlarm)
            u.alarmSeen = QDateTime();
        // Alarms are flagged only when the alarm flag changes, or when an alarming unit's
        // acknowledgement or name changes.
        if (wasAlarm != isAlarm
            || (isAlarm && (u.state.value(QStringLiteral("acknowledged")) != state.value(QStringLiteral("acknowledged"))
                            || u.state.value(QStringLiteral("name")) != state.value(QStringLiteral("name")))))
            m_changedAlarms = true;
        u.state = state;
        // Clearing the cached JSON makes snapshotJson render this unit again.
        u.json.clear();
        m_changedUnits[prefix].insert(unit);
        return true;
    }

    auto published = LineMessage::fromPayload(payload);
    if (!published || published->unit != unit)
        return leaveOut();
    // An over-long line is cut and still taken.
    if (published->text.size() > m_limits.lineChars) {
        bound(QStringLiteral("line cut to %1 characters").arg(m_limits.lineChars), prefix.left(200));
        published->text.truncate(m_limits.lineChars);
    }
    Unit& u = record->units[unit];
    const qsizetype bytes = published->text.size();
    u.lines.push_back(*published);
    u.lineBytes += bytes;
    // The oldest lines go while there are too many or their total length (QString length, not
    // bytes) is too large; the newest is always kept, even if it alone exceeds the size limit.
    while (u.lines.size() > 1
           && (static_cast<int>(u.lines.size()) > m_limits.linesPerUnit
               || u.lineBytes > m_limits.lineBytesPerUnit)) {
        u.lineBytes -= u.lines.front().text.size();
        u.lines.pop_front();
    }
    // A derived alarm shows its unit's newest line.
    if (u.alarmSeen.isValid() && !record->alarmList)
        m_changedAlarms = true;
    // A line does not mark its unit changed; lines reach pages through takeLines.
    m_newLines.push_back(Line{prefix, unit, *published});
    if (m_newLines.size() > 4096) // pages take at most 200 a batch; keep no more than that many batches' worth
        m_newLines.pop_front();
    return true;
}

// A repeated state leaves the since time alone.
void BoardModel::setBrokerConnected(bool connected, const QDateTime& now)
{
    if (connected == m_brokerConnected)
        return;
    m_brokerConnected = connected;
    m_brokerSince = now;
    m_changedBroker = true;
}

QJsonObject BoardModel::busHeader(const QString& prefix, const Bus& record) const
{
    // Range 32 while the highest known unit is below 32, else 64; a bus with no units gets 32.
    // Highest unit 40 gives 64.
    const int highest = record.units.empty() ? 0 : record.units.rbegin()->first;
    return QJsonObject{
        {QStringLiteral("prefix"), prefix},
        {QStringLiteral("name"), record.name},
        {QStringLiteral("status"), record.status},
        {QStringLiteral("since"), record.since.isValid() ? QJsonValue(SiteTime::text(record.since))
                                                         : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("sinceKnown"), record.sinceKnown},
        {QStringLiteral("range"), highest < 32 ? 32 : 64},
        {QStringLiteral("alarmSource"), record.alarmList ? QStringLiteral("bus") : QStringLiteral("states")},
    };
}

// A unit known only from lines shows red, flagged noState.
QJsonObject BoardModel::unitState(const QString& prefix, int unit, const Unit& record)
{
    QJsonObject state = record.state;
    if (state.isEmpty()) // lines, no state yet
        state = QJsonObject{{QStringLiteral("unit"), unit}, {QStringLiteral("lamp"), QStringLiteral("red")},
                            {QStringLiteral("noState"), true}};
    state.insert(QStringLiteral("bus"), prefix);
    return state;
}

// A published list wins; otherwise each unit with an alarmSeen time gives one alarm, its text the
// newest line or empty.
void BoardModel::appendAlarms(const QString& prefix, const Bus& record, QJsonArray* out) const
{
    if (record.alarmList) {
        for (const QJsonValue& value : *record.alarmList) {
            QJsonObject alarm = value.toObject();
            alarm.insert(QStringLiteral("bus"), prefix);
            out->append(alarm);
        }
        return;
    }
    for (const auto& [unit, u] : record.units) {
        if (!u.alarmSeen.isValid())
            continue;
        AlarmRecord alarm;
        alarm.unit = unit;
        alarm.name = u.state.value(QStringLiteral("name")).toString();
        alarm.raised = u.alarmSeen;
        alarm.text = u.lines.empty() ? QString() : u.lines.back().text;
        alarm.acknowledged = u.state.value(QStringLiteral("acknowledged")).toBool();
        QJsonObject object = alarm.toJson();
        object.insert(QStringLiteral("bus"), prefix);
        out->append(object);
    }
}

// Once the cap is passed the extra alarms are removed and later buses are not looked at.
QJsonArray BoardModel::alarms() const
{
    QJsonArray out;
    for (const auto& [prefix, record] : m_buses) {
        appendAlarms(prefix, record, &out);
        if (out.size() > m_limits.alarmsShown) {
            bound(QStringLiteral("alarms beyond %1 not shown").arg(m_limits.alarmsShown), prefix.left(200));
            while (out.size() > m_limits.alarmsShown)
                out.removeLast();
            break;
        }
    }
    return out;
}

QJsonObject BoardModel::snapshot() const
{
    return QJsonDocument::fromJson(snapshotJson()).object();
}

// Built by hand from compact pieces: each bus header loses its closing brace so the journal and
// units can follow, and each unit's JSON is cached until its state changes. The reserve uses the
// last size plus an eighth and 4096: after 800000 bytes it reserves 904096.
QByteArray BoardModel::snapshotJson() const
{
    const auto compact = [](const auto& json) { return QJsonDocument(json).toJson(QJsonDocument::Compact); };
    // Made in one piece of about the last one's size: growing a buffer of
    // megabytes step by step copied it again and again.
    QByteArray out;
    out.reserve(m_snapshotBytes + m_snapshotBytes / 8 + 4096);
    out += "{\"alarms\":" + compact(alarms()) + ",\"broker\":"
                     + (m_brokerConnected ? "true" : "false") + ",\"brokerSince\":"
                     + (m_brokerSince.isValid() ? '"' + SiteTime::text(m_brokerSince).toLatin1() + '"' : QByteArray("null"))
                     + ",\"buses\":[";
    bool firstBus = true;
    for (const auto& [prefix, record] : m_buses) {
        if (!firstBus)
            out += ',';
        firstBus = false;
        QByteArray header = compact(busHeader(prefix, record));
        header.chop(1); // the closing brace: the journal and units follow
        QJsonArray journal;
        for (const QString& line : record.journal)
            journal.append(line);
        out += header + ",\"journal\":" + compact(journal) + ",\"units\":[";
        bool firstUnit = true;
        for (const auto& [unit, u] : record.units) {
            if (u.json.isEmpty())
                u.json = compact(unitState(prefix, unit, u));
            if (!firstUnit)
                out += ',';
            firstUnit = false;
            out += u.json;
        }
        out += "]}";
    }
    out += "]}";
    m_snapshotBytes = out.size();
    return out;
}

// Null for an unknown bus or a unit outside 0..63; an empty array for a known bus without that
// unit. Returns the newest `limit` lines, oldest first, a negative limit counting as 0: ten lines
// with limit 3 give the entries at 7, 8 and 9.
std::optional<QJsonArray> BoardModel::lines(const QString& prefix, int unit, int limit) const
{
    const auto it = m_buses.find(prefix);
    if (it == m_buses.end() || unit < 0 || unit >= maxUnits)
        return std::nullopt;
    QJsonArray out;
    const auto u = it->second.units.find(unit);
    if (u == it->second.units.end())
        return out;
    const auto& ring = u->second.lines;
    const size_t count = std::min(ring.size(), static_cast<size_t>(std::max(limit, 0)));
    for (size_t i = ring.size() - count; i < ring.size(); ++i)
        out.append(ring[i].toJson());
    return out;
}

bool BoardModel::hasChanges() const
{
    return !m_changedBuses.isEmpty() || !m_changedUnits.empty() || m_changedAlarms || m_changedBroker
           || !m_newJournal.isEmpty() || !m_newLines.empty();
}

// A bus with changed units gets its header again, so a bus can appear twice in "buses". A unit no
// longer present is reported as removed. New lines are not cleared here; takeLines hands them
// over.
QJsonObject BoardModel::takeChanges()
{
    QJsonObject changes;
    if (m_changedBroker) {
        changes.insert(QStringLiteral("broker"), m_brokerConnected);
        changes.insert(QStringLiteral("brokerSince"), SiteTime::text(m_brokerSince));
    }
    QJsonArray buses;
    for (const QString& prefix : std::as_const(m_changedBuses)) {
        const auto it = m_buses.find(prefix);
        if (it != m_buses.end())
            buses.append(busHeader(prefix, it->second));
    }
    QJsonArray units;
    for (const auto& [prefix, changed] : m_changedUnits) {
        const auto it = m_buses.find(prefix);
        if (it == m_buses.end())
            continue;
        // A unit's first state can change the bus's range.
        buses.append(busHeader(prefix, it->second));
        for (int unit : changed) {
            const auto u = it->second.units.find(unit);
            if (u != it->second.units.end())
                units.append(unitState(prefix, unit, u->second));
            else
                units.append(QJsonObject{{QStringLiteral("bus"), prefix}, {QStringLiteral("unit"), unit},
                                         {QStringLiteral("removed"), true}});
        }
    }
    if (!buses.isEmpty())
        changes.insert(QStringLiteral("buses"), buses);
    if (!units.isEmpty())
        changes.insert(QStringLiteral("units"), units);
    if (m_changedAlarms)
        changes.insert(QStringLiteral("alarms"), alarms());
    if (!m_newJournal.isEmpty())
        changes.insert(QStringLiteral("journal"), m_newJournal);
    m_changedBuses.clear();
    m_changedUnits.clear();
    m_changedAlarms = false;
    m_changedBroker = false;
    m_newJournal = QJsonArray();
    return changes;
}

// The swap hands the queue over and leaves it empty.
std::deque<BoardModel::Line> BoardModel::takeLines()
{
    std::deque<Line> taken;
    taken.swap(m_newLines);
    return taken;
}

// A linear count over the queued lines, at most 4096 of them.
qsizetype BoardModel::newLineCount(const QString& bus, int unit) const
{
    return std::count_if(m_newLines.begin(), m_newLines.end(),
                         [&](const Line& line) { return line.unit == unit && line.bus == bus; });
}
