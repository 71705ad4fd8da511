/*
 * Checks that the site's message types survive a trip through their serialised form and come back
 * unchanged: SiteTime for moments, LineMessage, UnitStateSnapshot and AlarmListMessage from random
 * records, and BusStatusMessage and JournalMessage from fixed cases. The random data comes from
 * QRandomGenerator seeded per row, so every run builds the same records and a failure can be
 * replayed from its row name. The readers are also fed broken, incomplete or out-of-range input
 * and must refuse it, or, for alarm lists, skip the bad entries.
 */
#include "alarms/AlarmEntry.h"
#include "publish/AlarmListMessage.h"
#include "publish/BusStatusMessage.h"
#include "publish/JournalMessage.h"
#include "publish/LineMessage.h"
#include "publish/SiteTime.h"
#include "publish/UnitStateSnapshot.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

namespace {

// A moment of 2020..2030 to the millisecond, in a zone of -12..+14 h.
QDateTime randomTime(QRandomGenerator& random)
{
    // bounded(double) gives a value in [0, 315360000000), that is 3650 days of 86,400,000 ms,
    // added to the start moment while keeping millisecond precision.
    const qint64 ms = 1577836800000LL + static_cast<qint64>(random.bounded(315360000000.0));
    // bounded(-48, 57) excludes 57, so offsets run from -48 to 56 quarter hours: -12 h to +14 h in
    // 15-minute steps.
    const int offsetQuarters = random.bounded(-48, 57);
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(offsetQuarters * 15 * 60));
}

QString randomText(QRandomGenerator& random, int maxLength)
{
    QString text;
    // bounded(maxLength + 1) gives a length from 0 to maxLength inclusive, so empty strings are
    // tried too.
    const int length = random.bounded(maxLength + 1);
    for (int i = 0; i < length; ++i)
        text += QChar(static_cast<char16_t>(random.bounded(0x20, 0x100))); // Latin-1, quotes and all
    return text;
}

} // namespace

// Every message of the site has one writer and one reader: what one writes,
// the other reads back as it was, times as the same moments in UTC with Z.
class TestSiteMessages : public QObject {
    Q_OBJECT
private slots:
    void timesAreUtcWithZ_data();
    void timesAreUtcWithZ();
    void roundTrips_data();
    void roundTrips();
    void readersRefuseWhatIsNone();
    void statusAndJournal();
};

void TestSiteMessages::timesAreUtcWithZ_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTC+01:00") << QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0), QTimeZone(3600))
                               << QStringLiteral("2024-01-31T09:00:00.000Z");
    QTest::newRow("UTC") << QDateTime(QDate(2024, 1, 31), QTime(9, 30, 0, 5), QTimeZone::utc())
                         << QStringLiteral("2024-01-31T09:30:00.005Z");
    // At 22:00 in January, New York is five hours behind UTC, so the moment falls on the next UTC
    // day.
    QTest::newRow("New York, day before") << QDateTime(QDate(2024, 1, 30), QTime(22, 0, 0), QTimeZone("America/New_York"))
                                          << QStringLiteral("2024-01-31T03:00:00.000Z");
}

void TestSiteMessages::timesAreUtcWithZ()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    QCOMPARE(SiteTime::text(moment), text);
    // The moment read back has a different offset from the original, yet compares equal, because
    // QDateTime equality compares moments.
    QCOMPARE(SiteTime::read(SiteTime::json(moment)), moment);
    // An invalid QDateTime is written as JSON null.
    QVERIFY(SiteTime::json(QDateTime()).isNull());
    // A time without its offset is no moment; nor is anything else.
    QVERIFY(!SiteTime::read(QStringLiteral("2024-01-31T09:00:00.000")).isValid());
    QVERIFY(!SiteTime::read(QStringLiteral("x")).isValid());
    QVERIFY(!SiteTime::read(QJsonValue(12)).isValid());
}

void TestSiteMessages::roundTrips_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 7u, 42u, 2026u, 31337u})
        QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

// Random records of each type, with fixed seeds, through their JSON and back.
void TestSiteMessages::roundTrips()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    for (int round = 0; round < 200; ++round) {
        const int unit = random.bounded(64);

        // One time in five, when bounded(5) is 0, is left invalid, so a missing time goes through
        // the same round trip.
        LineMessage line{unit, random.bounded(5) ? randomTime(random) : QDateTime(), randomText(random, 80)};
        const auto lineBack = LineMessage::fromPayload(line.toPayload());
        QVERIFY(lineBack);
        QVERIFY2(*lineBack == line, line.toPayload().constData());

        UnitStateSnapshot state;
        // bounded(4) picks one of the first four Lamp values by number.
        state.lamp = static_cast<UnitDisplay::Lamp>(random.bounded(4));
        state.inAlarm = random.bounded(2);
        state.lost = random.bounded(2);
        state.lastAnswer = random.bounded(3) ? randomTime(random) : QDateTime();
        state.name = randomText(random, 20);
        state.acknowledged = random.bounded(2);
        state.missing = random.bounded(2);
        // Every third round has installed false, a fixed pattern, so both values show up for every
        // seed.
        state.installed = round % 3 != 0;
        // Shifting 12 bits off leaves 52 bits, below the 2^53 limit of a double.
        state.enquiries = random.generate64() >> 12; // within a double's exact integers
        state.answers = random.bounded(100000);
        state.nakAnswers = random.bounded(1000);
        state.textAnswers = random.bounded(1000);
        state.emptyAnswers = random.bounded(1000);
        state.alarmAnswers = random.bounded(1000);
        state.linesLogged = random.bounded(1000);
        state.misses = random.bounded(1000);
        state.missRun = random.bounded(100);
        state.longestMissRun = random.bounded(100);
        state.timesLost = random.bounded(100);
        int unitBack = -1;
        const auto stateBack =
            UnitStateSnapshot::fromJson(QJsonDocument::fromJson(state.toJson(unit)).object(), &unitBack);
        QVERIFY(stateBack);
        QCOMPARE(unitBack, unit);
        // The whole snapshot is compared, and its JSON is printed on failure to show which field
        // was lost.
        QVERIFY2(*stateBack == state, state.toJson(unit).constData());

        AlarmListMessage list;
        for (int i = random.bounded(4); i > 0; --i) {
            AlarmRecord alarm;
            alarm.unit = random.bounded(64);
            alarm.name = randomText(random, 20);
            alarm.raised = randomTime(random);
            alarm.text = randomText(random, 60);
            alarm.cleared = random.bounded(2) ? randomTime(random) : QDateTime();
            alarm.acknowledged = random.bounded(2);
            alarm.acknowledgedAt = alarm.acknowledged ? randomTime(random) : QDateTime();
            // The name is trimmed, so no name with outer spaces enters the round trip.
            alarm.by = alarm.acknowledged ? randomText(random, 10).trimmed() : QString();
            list.alarms.append(alarm);
        }
        const auto listBack = AlarmListMessage::fromPayload(list.toPayload());
        QVERIFY(listBack);
        QVERIFY2(listBack->alarms == list.alarms, list.toPayload().constData());
    }
}

void TestSiteMessages::readersRefuseWhatIsNone()
{
    // A cut-off document must be refused.
    QVERIFY(!LineMessage::fromPayload("{\"unit\":5,"));
    // Unit 64 lies one past the 0 to 63 the round trips use, and is refused.
    QVERIFY(!LineMessage::fromPayload(LineMessage{64, QDateTime(), QStringLiteral("x")}.toPayload()));
    QVERIFY(!LineMessage::fromJson(QJsonObject{{QStringLiteral("unit"), 5}}));
    int unit = -1;
    // A snapshot written from defaults is refused once one field, lamp, holds a name that is no
    // lamp.
    QJsonObject state = QJsonDocument::fromJson(UnitStateSnapshot().toJson(3)).object();
    state.insert(QStringLiteral("lamp"), QStringLiteral("purple"));
    QVERIFY(!UnitStateSnapshot::fromJson(state, &unit));
    QVERIFY(!UnitStateSnapshot::fromJson(QJsonObject(), &unit));
    QVERIFY(!AlarmListMessage::fromPayload("{}"));
    // Unit 99 makes this record one of no unit; with the limit argument of 1, only one of the two
    // kept copies comes back.
    AlarmRecord none;
    none.unit = 99;
    AlarmRecord kept;
    kept.unit = 3;
    // An alarm of no unit is passed over; the rest is read, up to the limit.
    QCOMPARE(AlarmListMessage::fromPayload(AlarmListMessage{{none, kept, kept}}.toPayload(), 1)->alarms,
             QList<AlarmRecord>{kept});
}

void TestSiteMessages::statusAndJournal()
{
    using Status = BusStatusMessage::Status;
    for (Status status : {Status::Unknown, Status::Online, Status::Offline}) {
        const auto back = BusStatusMessage::fromPayload(BusStatusMessage{status}.toPayload());
        QVERIFY(back);
        QCOMPARE(back->status, status);
    }
    // The payload of a status is its bare lowercase name, not JSON.
    QCOMPARE(BusStatusMessage{Status::Online}.toPayload(), QByteArray("online"));
    QCOMPARE(BusStatusMessage{Status::Unknown}.name(), QByteArray("unknown"));
    // Text that is no status name must be refused.
    QVERIFY(!BusStatusMessage::fromPayload("<script>"));

    // Bytes above 0x7F in the journal line check that non-ASCII text survives the round trip.
    const JournalMessage journal = JournalMessage::fromJournal("09:00:00 Unit 12 alarm \xe0 l'entr\xe9" "e");
    QCOMPARE(JournalMessage::fromPayload(journal.toPayload()).text, journal.text);
    // A 5000-byte payload is cut down to exactly maxChars characters.
    QCOMPARE(JournalMessage::fromPayload(QByteArray(5000, 'x')).text.size(), JournalMessage::maxChars);
}

QTEST_GUILESS_MAIN(TestSiteMessages)
#include "tst_sitemessages.moc"
