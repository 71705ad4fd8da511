/*
 * Checks the journal's alarm lines both ways. Each writtenLinesReadBack row fills an AlarmEntry
 * for unit 12, has AlarmJournalFormat write one kind of event, puts a time in front as the journal
 * does, and expects read to give back the same kind, time, unit, name, cleaned text and login.
 * read must return no event for lines of other kinds. On damaged lines it must refuse fields out
 * of range and say so through its bad pointer, and cut over-long fields while marking the event
 * cut.
 */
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
    void badLinesAreChecked_data();
    void badLinesAreChecked();
};

using Kind = AlarmJournalFormat::Event::Kind;
// Registers the event kind enum so QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(Kind)

void TestAlarmJournalFormat::writtenLinesReadBack_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("by");
    // textBack can differ from text: cleared and acknowledged lines carry no text, and read cleans
    // the text it keeps.
    QTest::addColumn<QByteArray>("textBack"); // as the journal keeps it

    QTest::newRow("raised") << Kind::Raised << QString() << QByteArray("FIRE ZONE 3") << QString()
                            << QByteArray("FIRE ZONE 3");
    // The escape byte does not come back, the tab becomes a blank, the trailing blank goes and
    // byte 0xB0 stays; a name holding parentheses must not confuse the line's own parentheses.
    QTest::newRow("raised, named, control bytes")
        << Kind::Raised << QStringLiteral("Boiler (east) room") << QByteArray("\x1b[1a SMOKE\t\xb0 ")
        << QString() << QByteArray("[1a SMOKE \xb0");
    QTest::newRow("raised without text") << Kind::Raised << QStringLiteral("Hall") << QByteArray() << QString()
                                         << QByteArray();
    // Cleared and acknowledged lines keep no alarm text, so the FIRE written here reads back
    // empty.
    QTest::newRow("cleared") << Kind::Cleared << QStringLiteral("Hall") << QByteArray("FIRE") << QString()
                             << QByteArray();
    QTest::newRow("acknowledged") << Kind::Acknowledged << QString() << QByteArray("FIRE")
                                  << QStringLiteral("jdoe") << QByteArray();
    QTest::newRow("text in a later reply") << Kind::Text << QStringLiteral("Hall")
                                           << QByteArray("FIRE ZONE 3") << QString()
                                           << QByteArray("FIRE ZONE 3");
    QTest::newRow("reported again") << Kind::ReportedAgain << QString() << QByteArray("SMOKE (2)")
                                    << QString() << QByteArray("SMOKE (2)");
    // A text of only a blank reads back as no text at all.
    QTest::newRow("reported again without text") << Kind::ReportedAgain << QStringLiteral("Hall")
                                                 << QByteArray(" ") << QString() << QByteArray();
    // A login containing a blank must still be read back whole, up to the raise time that follows
    // it.
    QTest::newRow("acknowledged, named, login with blanks")
        << Kind::Acknowledged << QStringLiteral("Pump 2") << QByteArray("FIRE") << QStringLiteral("shift lead")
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
    // The name is set only when the row has one, so unnamed rows check lines labelled by address
    // alone.
    if (!name.isEmpty())
        units.setName(12, name);
    AlarmEntry entry;
    entry.unit = 12;
    entry.name = name;
    entry.raised = QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0));
    entry.text = text;
    // Fixed offsets from the raise time: cleared after 125 s, acknowledged after 200 s, so each
    // line's time is known.
    entry.cleared = entry.raised.addSecs(125);
    entry.acknowledged = entry.raised.addSecs(200);
    entry.by = by;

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
    case Kind::Text:
        event = AlarmJournalFormat::text(units, entry);
        // The entry holds no time for a text reply or a further report, so the test picks 2 s and
        // 30 s after raising as the journal time.
        at = entry.raised.time().addSecs(2);
        break;
    case Kind::ReportedAgain:
        // reportedAgain takes the further report's text as its own argument rather than
        // entry.text; here both are the same bytes.
        event = AlarmJournalFormat::reportedAgain(units, entry, text);
        at = entry.raised.time().addSecs(30);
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
    QVERIFY(!back->cut);
    // Only acknowledged, text and reported-again lines carry "(raised HH:mm:ss)", so only they can
    // give back the raise time.
    if (kind != Kind::Raised && kind != Kind::Cleared)
        QCOMPARE(back->raisedAt, entry.raised.time());
}

void TestAlarmJournalFormat::otherLinesAreNone_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << QString();
    QTest::newRow("another event") << QStringLiteral("10:00:00 Port COM1 opened");
    // Each line lacks something an alarm event needs: the first has no "alarm" word, the second
    // names no known kind, the last has no leading time.
    QTest::newRow("missing") << QStringLiteral("10:00:00 Address 07 missing: expected, no answer");
    QTest::newRow("alarm of no kind") << QStringLiteral("10:00:00 Address 07 alarm shelved");
    QTest::newRow("no time") << QStringLiteral("Address 07 alarm raised: FIRE");
}

void TestAlarmJournalFormat::otherLinesAreNone()
{
    QFETCH(QString, line);
    // read gives an empty optional for these lines, not a bad or cut event.
    QVERIFY(!AlarmJournalFormat::read(line));
}

// A hand-edited or damaged line: fields out of range are not taken (and
// said to be bad), over-long fields are cut (and said to be).
void TestAlarmJournalFormat::badLinesAreChecked_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("textBytes");

    // Far beyond maxTextBytes, so the kept text is exactly that bound.
    const QString longText(100000, QLatin1Char('X'));
    QTest::newRow("a sound line") << QStringLiteral("10:00:00 Address 05 alarm raised: FIRE") << true
                                  << false << 4;
    QTest::newRow("time 25:61:00") << QStringLiteral("25:61:00 Address 05 alarm raised: FIRE")
                                   << false << false << 0;
    QTest::newRow("time 24:00:00") << QStringLiteral("24:00:00 Address 05 alarm cleared after 1 s")
                                   << false << false << 0;
    QTest::newRow("unit 99") << QStringLiteral("10:00:00 Address 99 alarm raised: FIRE") << false
                             << false << 0;
    QTest::newRow("unit 64") << QStringLiteral("10:00:00 Address 64 alarm cleared after 3 s")
                             << false << false << 0;
    QTest::newRow("raise time 10:99:00")
        << QStringLiteral("10:00:00 Address 05 alarm acknowledged by jdoe (raised 10:99:00)")
        << false << false << 0;
    // Two blanks after "by" leave an empty login, which makes the line bad.
    QTest::newRow("nobody acknowledged")
        << QStringLiteral("10:00:00 Address 05 alarm acknowledged by  (raised 09:00:00)") << false
        << false << 0;
    QTest::newRow("text line, raise time 31:00:00")
        << QStringLiteral("10:00:00 Address 05 alarm text (raised 31:00:00): FIRE") << false << false
        << 0;
    QTest::newRow("a text of 100,000 characters")
        << QStringLiteral("10:00:00 Address 05 alarm raised: ") + longText << true << true
        << int(AlarmJournalFormat::maxTextBytes);
    QTest::newRow("a further report's text of 100,000 characters")
        << QStringLiteral("10:00:00 Address 05 alarm reported again (raised 09:00:00): ") + longText
        << true << true << int(AlarmJournalFormat::maxTextBytes);
    QTest::newRow("a name of 1,000 characters")
        << QStringLiteral("10:00:00 Address 05 (%1) alarm raised: FIRE").arg(QString(1000, QLatin1Char('n')))
        << true << true << 4;
    QTest::newRow("a login of 1,000 characters")
        << QStringLiteral("10:00:00 Address 05 alarm acknowledged by %1 (raised 09:00:00)")
               .arg(QString(1000, QLatin1Char('j')))
        << true << true << 0;
    // Control bytes are replaced, not dropped: the six characters stay six bytes, each at or above
    // 0x20, as the loop below checks.
    QTest::newRow("control characters in the text")
        << QStringLiteral("10:00:00 Address 05 alarm raised: F\x01I\x1bRE") << true << false << 6;
}

void TestAlarmJournalFormat::badLinesAreChecked()
{
    QFETCH(QString, line);
    QFETCH(bool, taken);
    QFETCH(bool, cut);
    QFETCH(int, textBytes);
    // bad starts true, so a taken line proves that read set it false; a refused line must leave it
    // true.
    bool bad = true;
    const auto event = AlarmJournalFormat::read(line, &bad);
    QCOMPARE(bool(event), taken);
    QCOMPARE(bad, !taken);
    if (!event)
        return;
    QCOMPARE(event->cut, cut);
    QCOMPARE(event->text.size(), textBytes);
    // Even the 1,000-character rows must come back within the name and login bounds.
    QVERIFY(event->name.size() <= SiteUnits::maxNameLength);
    QVERIFY(event->by.size() <= AlarmJournalFormat::maxByLength);
    for (char c : event->text)
        QVERIFY(uchar(c) >= 0x20);
    QCOMPARE(event->unit, 5);
}

QTEST_GUILESS_MAIN(TestAlarmJournalFormat)
#include "tst_alarmjournalformat.moc"
