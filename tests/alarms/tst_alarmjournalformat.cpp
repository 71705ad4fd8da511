#include "alarms/AlarmJournalFormat.h"
#include "alarms/SiteUnits.h"

#include <QTest>

// The alarm lines of the journal: what the book writes reads back as the
// event it was, so a restart during the day finds the day's alarms.
class TestAlarmJournalFormat : public QObject {
    Q_OBJECT
private slots:
    void writtenLinesReadBack_data();
    void writtenLinesReadBack();
    void otherLinesAreNone_data();
    void otherLinesAreNone();
};

using Kind = AlarmJournalFormat::Event::Kind;
Q_DECLARE_METATYPE(Kind)

void TestAlarmJournalFormat::writtenLinesReadBack_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("by");
    QTest::addColumn<QByteArray>("textBack"); // as the journal keeps it

    QTest::newRow("raised") << Kind::Raised << QString() << QByteArray("FIRE ZONE 3") << QString()
                            << QByteArray("FIRE ZONE 3");
    QTest::newRow("raised, named, control bytes")
        << Kind::Raised << QStringLiteral("Boiler (east) room") << QByteArray("\x1b[1a SMOKE\t\xb0 ")
        << QString() << QByteArray("[1a SMOKE \xb0");
    QTest::newRow("raised without text") << Kind::Raised << QStringLiteral("Hall") << QByteArray() << QString()
                                         << QByteArray();
    QTest::newRow("cleared") << Kind::Cleared << QStringLiteral("Hall") << QByteArray("FIRE") << QString()
                             << QByteArray();
    QTest::newRow("acknowledged") << Kind::Acknowledged << QString() << QByteArray("FIRE")
                                  << QStringLiteral("jdoe") << QByteArray();
    QTest::newRow("acknowledged, named, login with blanks")
        << Kind::Acknowledged << QStringLiteral("Pump 2") << QByteArray("FIRE") << QStringLiteral("shift lead")
        << QByteArray();
    QTest::newRow("timed out") << Kind::TimedOut << QString() << QByteArray("FIRE") << QString()
                               << QByteArray();
    QTest::newRow("timed out, named with brackets")
        << Kind::TimedOut << QStringLiteral("Boiler (east) room") << QByteArray("FIRE") << QString()
        << QByteArray();
}

void TestAlarmJournalFormat::writtenLinesReadBack()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(QString, by);
    QFETCH(QByteArray, textBack);
    SiteUnits units;
    if (!name.isEmpty())
        units.setName(12, name);
    AlarmEntry entry;
    entry.unit = 12;
    entry.name = name;
    entry.raised = QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0));
    entry.text = text;
    entry.cleared = entry.raised.addSecs(125);
    entry.acknowledged = entry.raised.addSecs(200);
    entry.by = by;
    entry.timedOut = entry.cleared.addSecs(30 * 60);

    QString event;
    QTime at;
    switch (kind) {
    case Kind::Raised:
        event = AlarmJournalFormat::raised(units, entry);
        at = entry.raised.time();
        break;
    case Kind::Cleared:
        event = AlarmJournalFormat::cleared(units, entry);
        at = entry.cleared.time();
        break;
    case Kind::Acknowledged:
        event = AlarmJournalFormat::acknowledged(units, entry);
        at = entry.acknowledged.time();
        break;
    case Kind::TimedOut:
        event = AlarmJournalFormat::timedOut(units, entry);
        at = entry.timedOut.time();
        break;
    }
    // As the journal writes it: its time first, CR LF last.
    const QString line = at.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + event + QStringLiteral("\r");
    const auto back = AlarmJournalFormat::read(line);
    QVERIFY2(back, qPrintable(line));
    QCOMPARE(back->kind, kind);
    QCOMPARE(back->at, at);
    QCOMPARE(back->unit, 12);
    QCOMPARE(back->name, name);
    QCOMPARE(back->text, textBack);
    QCOMPARE(back->by, by);
    if (kind == Kind::Acknowledged || kind == Kind::TimedOut)
        QCOMPARE(back->raisedAt, entry.raised.time());
}

void TestAlarmJournalFormat::otherLinesAreNone_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << QString();
    QTest::newRow("another event") << QStringLiteral("10:00:00 Port COM1 opened");
    QTest::newRow("missing") << QStringLiteral("10:00:00 Address 07 missing: expected, no answer");
    QTest::newRow("alarm of no kind") << QStringLiteral("10:00:00 Address 07 alarm shelved");
    QTest::newRow("no time") << QStringLiteral("Address 07 alarm raised: FIRE");
}

void TestAlarmJournalFormat::otherLinesAreNone()
{
    QFETCH(QString, line);
    QVERIFY(!AlarmJournalFormat::read(line));
}

QTEST_GUILESS_MAIN(TestAlarmJournalFormat)
#include "tst_alarmjournalformat.moc"
