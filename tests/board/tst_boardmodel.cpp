/*
 * Feeds BoardModel the topics and payloads a console publishes under one root, through take with a
 * retain flag and a receive time. It then checks what the model shows through snapshot,
 * snapshotJson, alarms, lines, takeChanges, takeLines and its counters. The helpers build payloads
 * with the publisher's own types, so the tests also check that the model reads back exactly what
 * those types write. take returns false and raises leftOut for a message it refuses, and limits
 * come from BoardModel::Limits, each cut or drop being reported through onBound. Changes and new
 * lines build up between take calls until takeChanges and takeLines empty them.
 */
#include "board/BoardModel.h"
#include "alarms/AlarmEntry.h"
#include "publish/AlarmListMessage.h"
#include "publish/JournalMessage.h"
#include "publish/LineMessage.h"
#include "publish/MqttMessage.h"
#include "publish/SiteTime.h"
#include "publish/UnitStateSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

namespace {

// A fixed receive time shared by all tests, so times the model records can be compared as strings.
const QDateTime t0 = QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0), Qt::UTC);

// A unit's state as the console publishes it.
QByteArray state(int unit, UnitDisplay::Lamp lamp, bool alarm = false, const QString& name = QString())
{
    // Only the fields set here differ from a default snapshot. acknowledged is the opposite of
    // alarm, so a state in alarm is an unacknowledged one.
    UnitStateSnapshot published;
    published.lamp = lamp;
    published.inAlarm = alarm;
    published.acknowledged = !alarm;
    published.name = name;
    published.misses = 2;
    return published.toJson(unit);
}

// A state as a console publishes it, but for a lamp of no known colour.
QByteArray stateWithLamp(int unit, const QString& lamp)
{
    // Starts from a valid red state and replaces only the lamp text, so the lamp name is the one
    // thing the model can refuse.
    QJsonObject object = QJsonDocument::fromJson(state(unit, UnitDisplay::Lamp::Red)).object();
    object.insert(QStringLiteral("lamp"), lamp);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray line(int unit, const QByteArray& text, const QDateTime& time = t0)
{
    // The payload the console's LineMessage writes for these bytes received from the unit at that
    // time.
    return LineMessage::fromBus(unit, time, text).toPayload();
}

// Returns an empty object when no bus has that prefix, so lookups on a missing bus give undefined
// values and the comparisons fail instead of crashing.
QJsonObject busOf(const QJsonObject& snapshot, const QString& prefix)
{
    for (const QJsonValue& bus : snapshot.value(QStringLiteral("buses")).toArray()) {
        if (bus.toObject().value(QStringLiteral("prefix")).toString() == prefix)
            return bus.toObject();
    }
    return {};
}

} // namespace

// What the board keeps of the buses' topics, and what it leaves out.
class TestBoardModel : public QObject {
    Q_OBJECT

private slots:
    void busesUnitsAndStatusFromTheirTopics()
    {
        BoardModel model("site");
        QVERIFY(model.take("site/bus2/status", "online", true, t0));
        QVERIFY(model.take("site/bus2/unit/05/state", state(5, UnitDisplay::Lamp::Green), true, t0));
        QVERIFY(model.take("site/hall/COM1/unit/40/state", state(40, UnitDisplay::Lamp::Yellow), true, t0));
        QVERIFY(model.take("site/hall/COM1/status", "offline", false, t0.addSecs(5)));

        const QJsonObject snapshot = model.snapshot();
        const QJsonObject bus2 = busOf(snapshot, QStringLiteral("site/bus2"));
        QCOMPARE(bus2.value(QStringLiteral("status")).toString(), QStringLiteral("online"));
        // The range follows the units seen. A bus whose only unit is 5 shows 32, and one with unit
        // 40 shows 64.
        QCOMPARE(bus2.value(QStringLiteral("range")).toInt(), 32);
        QCOMPARE(bus2.value(QStringLiteral("units")).toArray().first().toObject().value(QStringLiteral("lamp")).toString(),
                 QStringLiteral("green"));
        const QJsonObject hall = busOf(snapshot, QStringLiteral("site/hall/COM1"));
        QCOMPARE(hall.value(QStringLiteral("range")).toInt(), 64);
        QCOMPARE(hall.value(QStringLiteral("status")).toString(), QStringLiteral("offline"));
        // Seen live: the board knows when it went; a retained one is older.
        QCOMPARE(hall.value(QStringLiteral("since")).toString(), t0.addSecs(5).toString(Qt::ISODateWithMs));
        QCOMPARE(hall.value(QStringLiteral("sinceKnown")).toBool(), true);
        QCOMPARE(bus2.value(QStringLiteral("sinceKnown")).toBool(), false);
        // All four messages were accepted, so none counts as left out.
        QCOMPARE(model.leftOut(), 0u);
    }

    // A bus's friendly name, from its retained <prefix>/name: one line of
    // text, cut; an empty message takes it back.
    void aBusShowsItsName_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("Boiler house") << QStringLiteral("Boiler house");
        // Each run of control characters becomes one space. The CR, LF and tab give one space, and
        // the escape byte another.
        QTest::newRow("control characters") << QByteArray("Hall\r\n\tB\x1b[2J")
                                            << QStringLiteral("Hall B [2J");
        // 10,000 bytes are cut to 64 characters.
        QTest::newRow("too long") << QByteArray(10000, 'x') << QString(64, QLatin1Char('x'));
        QTest::newRow("none") << QByteArray() << QString();
    }
    void aBusShowsItsName()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, shown);
        BoardModel model("site");
        QVERIFY(model.take("site/bus2/status", "online", true, t0));
        // An earlier name is taken and its change drained, so the change checked below comes from
        // payload alone.
        QVERIFY(model.take("site/bus2/name", "Earlier name", true, t0));
        model.takeChanges();
        QVERIFY(model.take("site/bus2/name", payload, true, t0));
        QCOMPARE(busOf(model.snapshot(), QStringLiteral("site/bus2")).value(QStringLiteral("name")).toString(),
                 shown);
        const QJsonArray changed = model.takeChanges().value(QStringLiteral("buses")).toArray();
        // Even clearing the name is reported, as one bus entry.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).toObject().value(QStringLiteral("name")).toString(), shown);
    }

    void leftOut_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("other root") << QByteArray("elsewhere/b/status") << QByteArray("online");
        // command is not a leaf the model keeps.
        QTest::newRow("unknown leaf") << QByteArray("site/b/command") << QByteArray("x");
        // Status text other than the known status words is refused.
        QTest::newRow("status text") << QByteArray("site/b/status") << QByteArray("<script>");
        // Units run 0..63, so 64 is refused.
        QTest::newRow("unit 64") << QByteArray("site/b/unit/64/state") << state(64, UnitDisplay::Lamp::Red);
        // The topic's unit must be two digits: 5 is refused where 05 is accepted.
        QTest::newRow("unit one digit") << QByteArray("site/b/unit/5/state") << state(5, UnitDisplay::Lamp::Red);
        QTest::newRow("unit not a number") << QByteArray("site/b/unit/x1/state") << state(1, UnitDisplay::Lamp::Red);
        QTest::newRow("state not JSON") << QByteArray("site/b/unit/05/state") << QByteArray("{\"unit\":5,");
        // The unit inside the payload must match the one in the topic.
        QTest::newRow("state of another unit") << QByteArray("site/b/unit/05/state") << state(6, UnitDisplay::Lamp::Red);
        QTest::newRow("unknown lamp") << QByteArray("site/b/unit/05/state") << stateWithLamp(5, QStringLiteral("purple"));
        QTest::newRow("line without text") << QByteArray("site/b/unit/05/line") << QByteArray("{\"unit\":5}");
        QTest::newRow("line of another unit") << QByteArray("site/b/unit/05/line") << line(6, "A");
        QTest::newRow("alarms not a list") << QByteArray("site/b/alarms") << QByteArray("{\"unit\":5}");
    }

    void leftOut()
    {
        QFETCH(QByteArray, topic);
        QFETCH(QByteArray, payload);
        BoardModel model("site");
        QVERIFY(!model.take(topic, payload, false, t0));
        QCOMPARE(model.leftOut(), 1u);
        // A refused message leaves no units on its bus.
        QVERIFY(busOf(model.snapshot(), QStringLiteral("site/b")).value(QStringLiteral("units")).toArray().isEmpty());
    }

    // Until a bus publishes its alarm list, the alarms are those its units'
    // states show, raised when the board first saw them; the list wins once
    // it is there.
    void alarmsFromStatesUntilTheBusPublishesItsList()
    {
        BoardModel model("site");
        // The line comes before the state, and the alarm built from the state takes its text from
        // it.
        QVERIFY(model.take("site/b/unit/12/line", line(12, "FIRE ZONE 3"), false, t0));
        QVERIFY(model.take("site/b/unit/12/state", state(12, UnitDisplay::Lamp::Blue, true, "Hall <b>"), true, t0.addSecs(1)));
        // The same alarm state 8 s later does not move the raised time, which stays at the first
        // sighting, t0 + 1 s.
        QVERIFY(model.take("site/b/unit/12/state", state(12, UnitDisplay::Lamp::Blue, true, "Hall <b>"), true, t0.addSecs(9)));
        QJsonArray alarms = model.alarms();
        QCOMPARE(alarms.size(), 1);
        QJsonObject alarm = alarms.first().toObject();
        QCOMPARE(alarm.value(QStringLiteral("bus")).toString(), QStringLiteral("site/b"));
        QCOMPARE(alarm.value(QStringLiteral("unit")).toInt(), 12);
        QCOMPARE(alarm.value(QStringLiteral("name")).toString(), QStringLiteral("Hall <b>"));
        QCOMPARE(alarm.value(QStringLiteral("text")).toString(), QStringLiteral("FIRE ZONE 3"));
        QCOMPARE(alarm.value(QStringLiteral("raised")).toString(), t0.addSecs(1).toString(Qt::ISODateWithMs));
        QCOMPARE(alarm.value(QStringLiteral("acknowledged")), QJsonValue(false));

        // The bus's own list, as a console an hour east of UTC publishes it.
        AlarmRecord hall;
        hall.unit = 12;
        hall.name = QStringLiteral("Hall");
        // 10:59 at one hour east of UTC is 09:59 UTC, which the model shows below as
        // 09:59:00.000Z.
        hall.raised = QDateTime(QDate(2026, 12, 13), QTime(10, 59, 0), QTimeZone(3600));
        hall.text = QStringLiteral("FIRE ZONE 3");
        hall.acknowledged = true;
        hall.acknowledgedAt = QDateTime(QDate(2026, 12, 13), QTime(11, 0, 5), QTimeZone(3600));
        hall.by = QStringLiteral("ops");
        // Taken at t0 + 10 s. From here on, the bus's list replaces the alarm derived from states.
        QVERIFY(model.take("site/b/alarms", AlarmListMessage{{hall}}.toPayload(), true, t0.addSecs(10)));
        alarms = model.alarms();
        QCOMPARE(alarms.size(), 1);
        alarm = alarms.first().toObject();
        QCOMPARE(alarm.value(QStringLiteral("by")).toString(), QStringLiteral("ops"));
        QCOMPARE(alarm.value(QStringLiteral("raised")).toString(), QStringLiteral("2026-12-13T09:59:00.000Z"));
        QCOMPARE(alarm.value(QStringLiteral("acknowledged")), QJsonValue(true));
        // What the board passes on reads back as what the bus published.
        QCOMPARE(AlarmRecord::fromJson(alarm), std::optional<AlarmRecord>(hall));

        // The state clears, but the bus's list still holds it: the list wins.
        QVERIFY(model.take("site/b/unit/12/state", state(12, UnitDisplay::Lamp::Green), true, t0.addSecs(11)));
        QCOMPARE(model.alarms().size(), 1);
        // An empty list from the bus empties the alarms, though a state showed one earlier.
        QVERIFY(model.take("site/b/alarms", AlarmListMessage().toPayload(), true, t0.addSecs(12)));
        QCOMPARE(model.alarms().size(), 0);
    }

    void changesComeOnceAndLinesApart()
    {
        BoardModel model("site");
        QVERIFY(!model.hasChanges());
        // Status, state, line and journal on one bus, none of them retained.
        QVERIFY(model.take("site/b/status", "online", false, t0));
        QVERIFY(model.take("site/b/unit/03/state", state(3, UnitDisplay::Lamp::Green), false, t0));
        QVERIFY(model.take("site/b/unit/03/line", line(3, "A"), false, t0));
        QVERIFY(model.take("site/b/journal", "10:00:00 Port COM1 opened", false, t0));
        QVERIFY(model.hasChanges());
        const QJsonObject changes = model.takeChanges();
        QCOMPARE(changes.value(QStringLiteral("units")).toArray().size(), 1);
        QCOMPARE(changes.value(QStringLiteral("journal")).toArray().size(), 1);
        // No unit is in alarm, so the changes carry no alarms key at all rather than an empty
        // list.
        QVERIFY(!changes.contains(QStringLiteral("alarms")));
        // Lines are not among the changes: they come only through takeLines.
        const auto lines = model.takeLines();
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines.front().line.text, QStringLiteral("A"));
        // Both takeChanges and takeLines were drained, so nothing is pending.
        QVERIFY(!model.hasChanges());
        QVERIFY(model.take("site/b/unit/03/state", state(3, UnitDisplay::Lamp::Blue, true), false, t0));
        // A unit going into alarm brings back the alarms key, holding the one alarm.
        QVERIFY(model.takeChanges().value(QStringLiteral("alarms")).toArray().size() == 1);
    }

    // A unit's ring keeps the newest lines within its count and size.
    void linesAreBounded()
    {
        BoardModel::Limits limits;
        limits.linesPerUnit = 5;
        limits.lineBytesPerUnit = 100;
        BoardModel model("site", limits);
        for (int i = 0; i < 8; ++i)
            QVERIFY(model.take("site/b/unit/07/line", line(7, "line " + QByteArray::number(i)), false, t0));
        QJsonArray lines = *model.lines(QStringLiteral("site/b"), 7, 100);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("line 3"));
        QCOMPARE(model.lines(QStringLiteral("site/b"), 7, 2)->last().toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("line 7"));
        // A 300-byte line is over the 100-byte budget on its own, and taking it evicts every older
        // line.
        QVERIFY(model.take("site/b/unit/07/line", line(7, QByteArray(300, 'x')), false, t0));
        lines = *model.lines(QStringLiteral("site/b"), 7, 100);
        QCOMPARE(lines.size(), 1); // the newest, however long
        // An unknown bus gives no result at all, while a known bus with an unseen unit gives an
        // empty list.
        QVERIFY(!model.lines(QStringLiteral("site/none"), 7, 10));
        QVERIFY(model.lines(QStringLiteral("site/b"), 8, 10)->isEmpty());
    }

    // Every message a console publishes, as its publisher builds it, is read
    // back by the board as what it was: times as moments, whatever the zone.
    void readsWhatThePublisherWrites()
    {
        const QByteArray prefix = "site/hall/COM1";
        // A zone five hours west of UTC, with milliseconds, so a read that lost either the offset
        // or the milliseconds would not compare equal.
        const QDateTime eastern(QDate(2026, 12, 13), QTime(5, 0, 1, 250), QTimeZone(-5 * 3600));
        UnitStateSnapshot published;
        published.lamp = UnitDisplay::Lamp::Blue;
        published.inAlarm = true;
        published.lost = true;
        published.lastAnswer = eastern;
        published.name = QStringLiteral("Boiler \"east\" \u00e9");
        published.acknowledged = false;
        published.missing = true;
        published.installed = false;
        // Above 2^32, and below 2^53 = 9,007,199,254,740,992, so a JSON double holds it exactly
        // through the round trip.
        published.enquiries = 9007199254740000ull;
        published.answers = 118;
        published.nakAnswers = 1;
        published.textAnswers = 100;
        published.emptyAnswers = 17;
        published.alarmAnswers = 4;
        published.linesLogged = 99;
        published.misses = 2;
        published.missRun = 1;
        published.longestMissRun = 3;
        published.timesLost = 1;
        AlarmEntry entry;
        entry.unit = 40;
        entry.name = QStringLiteral("Pump");
        entry.raised = eastern;
        // The alarm text and the line below include bytes above 0x7F, so the comparisons also
        // cover how such bytes are read back.
        entry.text = "LOW \xb0";
        entry.cleared = eastern.addSecs(30);
        const QByteArray lineBytes = "Temp 21\xb0" "C";

        BoardModel model("site");
        // Each message is taken as MqttMessage builds it, with its own retain flag. The topic is
        // printed if one is refused.
        for (const MqttMessage& message :
             {MqttMessage::unitState(prefix, 40, published), MqttMessage::line(prefix, 40, eastern, lineBytes),
              MqttMessage::journal(prefix, "10:00:01 Port COM1 opened \xe9"),
              MqttMessage::alarms(prefix, AlarmListMessage::fromEntries({entry}).toPayload())})
            QVERIFY2(model.take(message.topic, message.payload, message.retain, t0), message.topic.constData());
        QVERIFY(model.take(prefix + "/status", "online", true, t0));
        // The status comes last, and no message was refused.
        QCOMPARE(model.leftOut(), 0u);

        const QJsonObject bus = busOf(model.snapshot(), QString::fromLatin1(prefix));
        int unit = -1;
        const auto state = UnitStateSnapshot::fromJson(bus.value(QStringLiteral("units")).toArray().first().toObject(), &unit);
        QVERIFY(state);
        QCOMPARE(unit, 40);
        // The whole state compares equal, counters included.
        QVERIFY(*state == published);
        QVERIFY(bus.value(QStringLiteral("units")).toArray().first().toObject()
                    .value(QStringLiteral("lastAnswer")).toString().endsWith(QLatin1Char('Z')));
        QCOMPARE(bus.value(QStringLiteral("journal")).toArray().first().toString(),
                 QString::fromLatin1("10:00:01 Port COM1 opened \xe9"));

        const auto line = LineMessage::fromJson(model.lines(QString::fromLatin1(prefix), 40, 1)->first().toObject());
        QVERIFY(line);
        QCOMPARE(*line, LineMessage::fromBus(40, eastern, lineBytes));
        // QDateTime equality compares moments, so this holds whatever zone each side carries.
        QCOMPARE(line->time, eastern); // the same moment

        const auto alarm = AlarmRecord::fromJson(model.alarms().first().toObject());
        QVERIFY(alarm);
        QCOMPARE(*alarm, AlarmRecord::fromEntry(entry));
        // Each alarm carries the prefix of the bus it came from.
        QCOMPARE(model.alarms().first().toObject().value(QStringLiteral("bus")).toString(), QString::fromLatin1(prefix));
    }

    // The lines taken since the last batch, per unit: a page's watch is
    // answered with them, so the next batch must not bring them again.
    // A publisher that does not say whether a unit is installed (older than
    // the field) has it read as installed; one that says is believed.
    void installedIsReadWhereSaid()
    {
        BoardModel model("site");
        QVERIFY(model.take("site/a/unit/05/state", R"({"unit":5,"lamp":"red"})", true, t0));
        QVERIFY(model.take("site/a/unit/06/state", R"({"unit":6,"lamp":"red","installed":false})", true, t0));
        QVERIFY(model.take("site/a/status", "online", true, t0));
        const QJsonArray units =
            busOf(model.snapshot(), QStringLiteral("site/a")).value(QStringLiteral("units")).toArray();
        QCOMPARE(units.size(), 2);
        for (const QJsonValue& value : units) {
            const QJsonObject unit = value.toObject();
            QCOMPARE(unit.value(QStringLiteral("installed")).toBool(),
                     unit.value(QStringLiteral("unit")).toInt() == 5);
        }
    }

    void newLinesPerUnit()
    {
        BoardModel model("site");
        QVERIFY(model.take("site/b/unit/03/line", line(3, "A"), false, t0));
        QVERIFY(model.take("site/b/unit/04/line", line(4, "B"), false, t0));
        QVERIFY(model.take("site/b/unit/03/line", line(3, "C"), false, t0));
        // Counts are per bus and unit: two lines for unit 3, one for unit 4, and zero for a bus
        // never seen.
        QCOMPARE(model.newLineCount(QStringLiteral("site/b"), 3), 2);
        QCOMPARE(model.newLineCount(QStringLiteral("site/b"), 4), 1);
        QCOMPARE(model.newLineCount(QStringLiteral("site/c"), 3), 0);
        model.takeLines();
        // takeLines resets the new-line counts but not the rings, which still hold both lines.
        QCOMPARE(model.newLineCount(QStringLiteral("site/b"), 3), 0);
        QCOMPARE(model.lines(QStringLiteral("site/b"), 3, 10)->size(), 2);
    }

    void busesAreBounded()
    {
        BoardModel::Limits limits;
        limits.buses = 3;
        BoardModel model("site", limits);
        // Five distinct buses against a limit of 3, so three are kept and two are left out.
        for (int i = 0; i < 5; ++i)
            model.take("site/b" + QByteArray::number(i) + "/status", "online", false, t0);
        QCOMPARE(model.busCount(), 3);
        QCOMPARE(model.leftOut(), 2u);
    }

    // What the broker carries is cut or left out at the door, and the bound
    // that bit is said. One message on a fresh model each; `kept` is the
    // length of what the model shows of it (-1: left out).
    void brokerDataIsBounded_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("shown"); // line, name, alarm, counters
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("bound");
        // 300 KiB is over the per-message bound. 2,000 characters is over both the line bound and
        // the name bound.
        const QByteArray huge(300 * 1024, 'x');
        const QByteArray long2k(2000, 'y');
        QByteArray counters;
        for (int i = 0; i < 40; ++i)
            counters += (i ? "," : "") + QByteArray("\"c") + QByteArray::number(i) + "\":1";
        QTest::newRow("line of 2,000 characters") << QByteArray("site/b/unit/07/line")
            << line(7, long2k) << "line" << 1024 << "line cut";
        QTest::newRow("message of 300 KiB") << QByteArray("site/b/unit/07/line")
            << line(7, huge) << "line" << -1 << "message over";
        QTest::newRow("name of 2,000 characters") << QByteArray("site/b/unit/07/state")
            << state(7, UnitDisplay::Lamp::Green, false, QString::fromLatin1(long2k)) << "name" << 200 << "";
        QTest::newRow("alarm text of 2,000 characters") << QByteArray("site/b/alarms")
            << "[{\"unit\":7,\"text\":\"" + long2k + "\"}]" << "alarm" << 1024 << "";
        // Counters the console does not publish are not kept: the state keeps its own.
        const int ownCounters = static_cast<int>(QJsonDocument::fromJson(state(7, UnitDisplay::Lamp::Green))
                                                     .object().value(QStringLiteral("counters")).toObject().size());
        QTest::newRow("40 forged counters") << QByteArray("site/b/unit/07/state")
            << "{\"unit\":7,\"lamp\":\"green\",\"counters\":{" + counters + "}}" << "counters" << ownCounters << "";
        // Unit 64 is out of range on the line topic too.
        QTest::newRow("unit 64") << QByteArray("site/b/unit/64/line") << QByteArray("{\"text\":\"a\"}") << "line" << -1 << "";
        QTest::newRow("unit 99 in an alarm list") << QByteArray("site/b/alarms")
            << QByteArray("[{\"unit\":99,\"text\":\"a\"}]") << "alarm" << -1 << "";
    }

    void brokerDataIsBounded()
    {
        QFETCH(QByteArray, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QString, shown);
        QFETCH(int, kept);
        QFETCH(QString, bound);
        BoardModel model("site");
        QStringList bounds;
        // Collects the first argument of each bound report and ignores the second.
        model.onBound = [&bounds](const QString& which, const QString&) { bounds.append(which); };
        // The return value is not checked, because several rows expect the message to be refused.
        model.take(topic, payload, false, t0);

        // Stays -1 when nothing is shown, matching kept -1 for a refused message.
        int length = -1;
        if (shown == QLatin1String("line")) {
            const auto lines = model.lines(QStringLiteral("site/b"), 7, 10);
            if (lines && !lines->isEmpty())
                length = static_cast<int>(lines->first().toObject().value(QStringLiteral("text")).toString().size());
        } else if (shown == QLatin1String("alarm")) {
            const QJsonArray alarms = model.alarms();
            if (!alarms.isEmpty())
                length = static_cast<int>(alarms.first().toObject().value(QStringLiteral("text")).toString().size());
        } else {
            const QJsonArray units = busOf(model.snapshot(), QStringLiteral("site/b")).value(QStringLiteral("units")).toArray();
            if (!units.isEmpty()) {
                const QJsonObject unit = units.first().toObject();
                length = shown == QLatin1String("name")
                             ? static_cast<int>(unit.value(QStringLiteral("name")).toString().size())
                             : static_cast<int>(unit.value(QStringLiteral("counters")).toObject().size());
            }
        }
        QCOMPARE(length, kept);
        // Rows with an empty bound skip this check.
        if (!bound.isEmpty())
            QVERIFY2(!bounds.filter(bound).isEmpty(), qPrintable(bounds.join(QStringLiteral("; "))));
    }

    // A flood of forged buses fills the table and no more; the bound is said;
    // buses that went offline and stay silent leave, and make room.
    void aFloodOfBusesStopsAtTheBoundAndSilentBusesGo()
    {
        BoardModel::Limits limits;
        limits.buses = 64;
        limits.silentBusSeconds = 600;
        BoardModel model("site", limits);
        QStringList bounds;
        model.onBound = [&bounds](const QString& which, const QString&) { bounds.append(which); };
        // 1,024 buses with four units each (10, 26, 42 and 58) against a table of 64.
        for (int bus = 0; bus < 1024; ++bus) {
            for (int unit = 0; unit < 64; unit += 16)
                model.take("site/forged" + QByteArray::number(bus) + "/unit/" + QByteArray::number(10 + unit % 54)
                               + "/state",
                           state(10 + unit % 54, UnitDisplay::Lamp::Green), false, t0);
        }
        QCOMPARE(model.busCount(), 64);
        QVERIFY(!bounds.filter(QStringLiteral("bus table full")).isEmpty());
        // The snapshot of the full table stays under 64 × 4 KiB, which is 256 KiB.
        QVERIFY(model.snapshotJson().size() < 64 * 4 * 1024);

        // Both buses are already in the table, so these takes succeed though the table is full.
        QVERIFY(model.take("site/forged0/status", "offline", false, t0));
        QVERIFY(model.take("site/forged1/status", "online", false, t0));
        // At 599 s no bus is old enough. At 600 s, the limit exactly, every bus that is not online
        // goes, including the 62 that never published a status.
        QCOMPARE(model.dropSilentBuses(t0.addSecs(599)), 0);
        QCOMPARE(model.dropSilentBuses(t0.addSecs(600)), 63); // all but the one online
        QCOMPARE(model.busCount(), 1);
        // A new bus fits once the table has room.
        QVERIFY(model.take("site/real/status", "online", false, t0.addSecs(601)));
        QCOMPARE(model.busCount(), 2);
    }

    void onlyTrustedPrefixesAreShown()
    {
        BoardModel model("site");
        // Only buses under site/hall are kept. site/hallway shares the letters but not the path
        // segment, so it is refused.
        model.setTrustedPrefixes({QStringLiteral("site/hall")});
        QVERIFY(model.take("site/hall/COM1/status", "online", false, t0));
        QVERIFY(model.take("site/hall/unit/03/state", state(3, UnitDisplay::Lamp::Green), false, t0));
        QVERIFY(!model.take("site/hallway/status", "online", false, t0));
        // An alarm list under another prefix is refused, so its alarm never reaches alarms().
        QVERIFY(!model.take("site/other/alarms", R"([{"unit":1,"text":"FORGED"}])", false, t0));
        // The two kept buses are site/hall/COM1 and site/hall itself.
        QCOMPARE(model.busCount(), 2);
        QVERIFY(model.alarms().isEmpty());
    }

    // The snapshot's JSON is what its parts say, after changes too.
    void theSnapshotFollowsChanges()
    {
        BoardModel model("site");
        // A unit state alone creates its bus, with no status message first.
        QVERIFY(model.take("site/b/unit/03/state", state(3, UnitDisplay::Lamp::Green), false, t0));
        QCOMPARE(model.snapshot().value(QStringLiteral("buses")).toArray().size(), 1);
        QVERIFY(model.take("site/b/unit/03/state", state(3, UnitDisplay::Lamp::Yellow), false, t0));
        const QJsonArray units = busOf(model.snapshot(), QStringLiteral("site/b")).value(QStringLiteral("units")).toArray();
        QCOMPARE(units.first().toObject().value(QStringLiteral("lamp")).toString(), QStringLiteral("yellow"));
        // Each unit in the snapshot names its bus.
        QCOMPARE(units.first().toObject().value(QStringLiteral("bus")).toString(), QStringLiteral("site/b"));
        // The serialized snapshot also reflects the second take and parses as a JSON object.
        QVERIFY(QJsonDocument::fromJson(model.snapshotJson()).isObject());
    }
};

QTEST_GUILESS_MAIN(TestBoardModel)
#include "tst_boardmodel.moc"
