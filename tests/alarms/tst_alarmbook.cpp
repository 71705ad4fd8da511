/*
 * Drives AlarmBook through scripted bus events on a FakeClock and checks what it lists, journals
 * and signals. run() turns step strings into the book's report, clear, line, acknowledge and wait
 * calls, with one event-loop pass per event. runDesk() adds shelving steps on top. Each test
 * builds its own Journal in a temporary directory, spies on the book's raised, changed,
 * beepSilenced and beepResumed signals and the journal's recorded lines, and compares them with
 * expected text. Several tests write a journal, then restart a fresh book from the file and check
 * what it restores.
 */
#include "support/FakeClock.h"

#include "alarms/AlarmBook.h"
#include "alarms/SiteUnits.h"
#include "monitor/Journal.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The alarm book: occurrences, the operator's answers, the journal's lines,
// and the day's history read back after a restart.
class TestAlarmBook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void occurrences_data();
    void occurrences();
    void whatMayBeAcknowledged_data();
    void whatMayBeAcknowledged();
    void historyComesBackFromTheJournal();
    void standingSinceYesterdayIsCarriedOver();
    void textAfterTheWait();
    void badJournalLinesAreCountedOnce();
    void earlierDaysLeaveTheHistory();
    void prioritiesAndShelves_data();
    void prioritiesAndShelves();
    void shelfSurvivesARestart();
    void floodOfAlarms();
    void clearedTimeout_data();
    void clearedTimeout();
    void timedOutComesBackFromTheJournal();

private:
    QTemporaryDir m_dir;
};

namespace {

QString describe(const AlarmEntry& e)
{
    // The text is the zero-padded unit and the entry's state, such as "05 cleared, not
    // acknowledged"; the quoted text and the answerer's name follow only when present.
    QString text = QStringLiteral("%1 %2").arg(e.unit, 2, 10, QLatin1Char('0')).arg(e.stateText());
    // A text is quoted when it is not empty, or when a unit reported more than once even without
    // text.
    if (!e.text.isEmpty() || e.reports > 1)
        text += QStringLiteral(" \"%1\"").arg(e.textWithReports());
    if (!e.by.isEmpty())
        text += QStringLiteral(" by ") + e.by;
    return text;
}

QStringList describe(const QList<AlarmEntry>& entries)
{
    QStringList texts;
    for (const AlarmEntry& e : entries)
        texts << describe(e);
    return texts;
}

// Journal lines without their time.
QStringList events(const QList<QByteArray>& lines)
{
    QStringList texts;
    for (const QByteArray& line : lines)
        texts << QString::fromLatin1(line.mid(9));
    return texts;
}

// Steps, each handled as one event of the bus thread: "raise 12" (the report's
// escape seen), "report 12 TEXT" (the line that held the report ended),
// "clear 12", "line 12 TEXT" (any other line of the unit), "ack 12" (the
// unit's newest entry), "ackall" or "ackall kim" (by whom), "wait 5"
// (seconds); steps joined by ";" are one event (one reply).
void run(AlarmBook& book, FakeClock& clock, const QStringList& steps)
{
    // Each list element is one event; steps joined inside it by ";" run back to back before the
    // single event-loop pass at the end.
    for (const QString& event : steps) {
        for (const QString& step : event.split(QLatin1Char(';'))) {
            // The split is on single spaces. "report 12  " yields the words "report", "12", "" and
            // "", so the joined text is one space; the blank-report rows rely on this.
            const QStringList words = step.split(QLatin1Char(' '));
            // "05" reads as 5, and a missing second word reads as 0.
            const int unit = words.value(1).toInt();
            if (words[0] == QLatin1String("raise")) {
                book.alarmReported(unit);
            } else if (words[0] == QLatin1String("clear")) {
                book.alarmClearedReported(unit);
            } else if (words[0] == QLatin1String("line")) {
                book.lineLogged(unit, words.mid(2).join(QLatin1Char(' ')).toLatin1());
            } else if (words[0] == QLatin1String("report")) {
                // The daily log takes the line first, then the parser says it held the report.
                const QByteArray line = words.mid(2).join(QLatin1Char(' ')).toLatin1();
                book.lineLogged(unit, line);
                // The order matters: the book sees the line as logged before it learns that the
                // line held the report, as the daily log delivers them.
                book.reportLineLogged(unit, line);
            } else if (words[0] == QLatin1String("ack")) {
                // Acknowledges the first active entry of the unit, which the expected lists show
                // to be its newest. A unit with no active entry acknowledges nothing.
                const AlarmSnapshot now = book.snapshot();
                for (const AlarmEntry& e : now.active) {
                    if (e.unit == unit) {
                        book.acknowledge({e.id}, QStringLiteral("jdoe"));
                        break;
                    }
                }
            } else if (words[0] == QLatin1String("ackall")) {
                // The second word, if present, is the name recorded as answering; otherwise
                // run()'s default name is used.
                book.acknowledgeAll(words.size() > 1 ? words[1] : QStringLiteral("jdoe"));
            } else if (words[0] == QLatin1String("wait")) {
                // Time passes: the book's timer would have looked at it.
                clock.current = clock.current.addSecs(words[1].toInt());
                // Advancing the fake clock alone changes nothing; checkTimes lets the book act on
                // the new time, as its own timer would.
                book.checkTimes();
            }
        }
        // The event is over: what changed goes out.
        QCoreApplication::processEvents();
    }
}

// An entry with its priority and its shelf: "12 High active, not
// acknowledged \"FIRE\" shelved until 10:30 by jdoe: sensor fault".
QStringList describeForDesk(const QList<AlarmEntry>& entries)
{
    QStringList texts;
    for (const AlarmEntry& e : entries) {
        QString text = describe(e);
        // Position 3 is just after the two-digit unit and its space, so "12 active" becomes "12
        // High active".
        text.insert(3, SiteUnits::priorityText(e.priority) + QLatin1Char(' '));
        if (e.shelved)
            text += QStringLiteral(" shelved ") + e.shelfText();
        texts << text;
    }
    return texts;
}

// run()'s steps and the shelf's: "shelve 12 30 REASON" (minutes; no reason
// after them: none), "unshelve 12", "due" (the book's timed steps now).
void runDesk(AlarmBook& book, FakeClock& clock, const QStringList& steps)
{
    for (const QString& event : steps) {
        // Shelf steps are split on spaces only and cannot be joined with ";". Any other event goes
        // whole to run(), which splits it itself.
        const QStringList words = event.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("shelve")) {
            // Minutes come from the third word. Everything after it is the reason, so "shelve 12
            // 30" gives an empty reason.
            book.shelve(words.value(1).toInt(), words.value(2).toInt(),
                        words.mid(3).join(QLatin1Char(' ')), QStringLiteral("jdoe"));
        } else if (words[0] == QLatin1String("unshelve")) {
            book.unshelve(words.value(1).toInt(), QStringLiteral("jdoe"));
        } else if (words[0] == QLatin1String("due")) {
            book.checkTimes();
        } else {
            run(book, clock, {event});
            // run() has already made its event-loop pass, so the pass below is skipped.
            continue;
        }
        QCoreApplication::processEvents();
    }
}

} // namespace

void TestAlarmBook::initTestCase()
{
    // Only checks that a temporary directory can be made; each test creates its own.
    QVERIFY(m_dir.isValid());
}

// The Alarms window's two buttons follow the book: "Acknowledge" for a
// selection holding an active entry nobody acknowledged, "Acknowledge All"
// while any is.
void TestAlarmBook::whatMayBeAcknowledged_data()
{
    // Each row builds a book from `steps`, selects every active entry of the listed units, and
    // expects the two button states.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("selected"); // units whose newest entry is selected
    QTest::addColumn<bool>("acknowledge");
    QTest::addColumn<bool>("acknowledgeAll");
    QTest::newRow("no alarm") << QStringList() << QList<int>() << false << false;
    QTest::newRow("an alarm, nothing selected") << QStringList{"raise 12"} << QList<int>() << false
                                                << true;
    QTest::newRow("an alarm selected") << QStringList{"raise 12"} << QList<int>{12} << true << true;
    QTest::newRow("acknowledged, selected") << QStringList{"raise 12", "ack 12"} << QList<int>{12}
                                            << false << false;
    // A cleared alarm nobody answered is still open for acknowledgement.
    QTest::newRow("cleared, not acknowledged") << QStringList{"raise 05", "clear 05"}
                                               << QList<int>{5} << true << true;
    // The selection holds only the acknowledged 12, so Acknowledge is off, while the unanswered 05
    // keeps Acknowledge All on.
    QTest::newRow("one of two selected acknowledged")
        << QStringList{"raise 05", "raise 12", "ack 12"} << QList<int>{12} << false << true;
    QTest::newRow("both selected, one open") << QStringList{"raise 05", "raise 12", "ack 12"}
                                             << QList<int>{5, 12} << true << true;
}

void TestAlarmBook::whatMayBeAcknowledged()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, selected);
    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    AlarmBook book(clock, log);
    run(book, clock, steps);

    const AlarmSnapshot snapshot = book.snapshot();
    QList<quint64> ids;
    // A selected unit contributes all of its active entries, not only the newest.
    for (const AlarmEntry& entry : snapshot.active)
        if (selected.contains(entry.unit))
            ids << entry.id;
    QTEST(snapshot.canAcknowledge(ids), "acknowledge");
    QTEST(snapshot.canAcknowledgeAll(), "acknowledgeAll");
}

void TestAlarmBook::occurrences_data()
{
    // "before": the journal of earlier today, read back first (a restart).
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QStringList>("journal");
    // The number of raised signals expected once every alarm still waiting for its text has had
    // its wait.
    QTest::addColumn<int>("raisedSignals");
    // How many times the beep is expected to be silenced.
    QTest::addColumn<int>("silenced");

    // The suffix describe() shows for entries restored from the journal as still standing.
    const QString carried = QStringLiteral(", carried over from before the restart");
    const QStringList fireAtNine{"09:00:00 Address 05 alarm raised: FIRE"};

    // The expected lines assume the fake clock starts at 10:00:00. Acknowledged at 5 s and cleared
    // 7 s later, the alarm has stood 5 + 7 = 12 s.
    QTest::newRow("raise, acknowledge, clear")
        << QStringList()
        << QStringList{"raise 12;report 12 FIRE ZONE 3", "wait 5", "ack 12", "wait 7", "clear 12"}
        << QStringList() << QStringList{"12 cleared, acknowledged \"FIRE ZONE 3\" by jdoe"}
        << QStringList{"Address 12 (Boiler room) alarm raised: FIRE ZONE 3",
                       "Address 12 (Boiler room) alarm acknowledged by jdoe (raised 10:00:00)",
                       "Address 12 (Boiler room) alarm cleared after 12 s"}
        << 1 << 1;
    // Cleared but not answered, the entry stays in the active list and the beep is not silenced.
    QTest::newRow("raise, clear, acknowledge: listed until acknowledged")
        << QStringList() << QStringList{"raise 05;report 05 LOW PRESSURE", "wait 3", "clear 05"}
        << QStringList{"05 cleared, not acknowledged \"LOW PRESSURE\""} << QStringList()
        << QStringList{"Address 05 alarm raised: LOW PRESSURE",
                       "Address 05 alarm cleared after 3 s"}
        << 1 << 0;
    // The acknowledgement after the clear moves the entry to history and silences the beep once.
    QTest::newRow("then acknowledged, it is history")
        << QStringList()
        << QStringList{"raise 05;report 05 LOW PRESSURE", "wait 3", "clear 05", "wait 60", "ack 05"}
        << QStringList() << QStringList{"05 cleared, acknowledged \"LOW PRESSURE\" by jdoe"}
        << QStringList{"Address 05 alarm raised: LOW PRESSURE",
                       "Address 05 alarm cleared after 3 s",
                       "Address 05 alarm acknowledged by jdoe (raised 10:00:00)"}
        << 1 << 1;
    // Repeated escapes before the text arrive are one occurrence. The raise is journaled without
    // text, and the text gets a line of its own.
    QTest::newRow("a report seen again while its line comes is the same alarm")
        << QStringList() << QStringList{"raise 12", "raise 12", "raise 12;report 12 FIRE"}
        << QStringList{"12 active, not acknowledged \"FIRE\""} << QStringList()
        << QStringList{"Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm text (raised 10:00:00): FIRE"}
        << 1 << 0;
    // A line that ended in the same event before the report belongs to what was on the screen
    // before the alarm and is not taken as its text.
    QTest::newRow("a line that was ending when the report came is not its text")
        << QStringList() << QStringList{"raise 12;line 12 00:49:39 ZONE 3 OK;report 12 FIRE ZONE 3"}
        << QStringList{"12 active, not acknowledged \"FIRE ZONE 3\""} << QStringList()
        << QStringList{"Address 12 (Boiler room) alarm raised: FIRE ZONE 3"} << 1 << 0;
    // The first line after the raise and the later line are not the text; only the line that held
    // the report is.
    QTest::newRow("the text in a later reply is journaled when it comes")
        << QStringList()
        << QStringList{"raise 12", "wait 1", "line 12 00:49:39 ZONE 3 OK", "wait 1",
                       "report 12 FIRE ZONE 3", "line 12 later text"}
        << QStringList{"12 active, not acknowledged \"FIRE ZONE 3\""} << QStringList()
        << QStringList{"Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm text (raised 10:00:00): FIRE ZONE 3"}
        << 1 << 0;
    // A report line that is blank takes its text from the next line that is not blank.
    QTest::newRow("a report alone on its line: the next line is its text, a blank one skipped")
        << QStringList()
        << QStringList{"raise 12", "report 12  ", "line 12  ", "line 12 FIRE ZONE 3", "line 12 later text"}
        << QStringList{"12 active, not acknowledged \"FIRE ZONE 3\""} << QStringList()
        << QStringList{"Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm text (raised 10:00:00): FIRE ZONE 3"}
        << 1 << 0;
    // Within one event the raise is journaled first, and the clear follows 0 s later.
    QTest::newRow("raised and cleared in one reply: raised is told first")
        << QStringList() << QStringList{"raise 12;report 12 FIRE;clear 12"}
        << QStringList{"12 cleared, not acknowledged \"FIRE\""} << QStringList()
        << QStringList{"Address 12 (Boiler room) alarm raised: FIRE",
                       "Address 12 (Boiler room) alarm cleared after 0 s"}
        << 1 << 0;
    // The third report is blank, so it adds to the count but not to the text. The clear comes 2 +
    // 1 + 1 = 4 s after the raise.
    QTest::newRow("a second report of a unit in alarm keeps its text in the occurrence")
        << QStringList()
        << QStringList{"raise 12;report 12 FIRE", "wait 2", "report 12 SMOKE", "wait 1",
                       "report 12  ", "wait 1", "clear 12"}
        << QStringList{"12 cleared, not acknowledged \"FIRE (3 reports: SMOKE)\""} << QStringList()
        << QStringList{"Address 12 (Boiler room) alarm raised: FIRE",
                       "Address 12 (Boiler room) alarm reported again (raised 10:00:00): SMOKE",
                       "Address 12 (Boiler room) alarm reported again (raised 10:00:00)",
                       "Address 12 (Boiler room) alarm cleared after 4 s"}
        << 1 << 0;
    // The unanswered 05 keeps the beep on, so no silencing is expected.
    QTest::newRow("acknowledging one of two leaves the beep on")
        << QStringList() << QStringList{"raise 05", "raise 12", "ack 12"}
        << QStringList{"12 active, acknowledged by jdoe", "05 active, not acknowledged"}
        << QStringList()
        << QStringList{"Address 05 alarm raised", "Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm acknowledged by jdoe (raised 10:00:00)"}
        << 2 << 0;
    // A cleared unanswered alarm does not hold the beep, so acknowledging the one standing alarm
    // silences it. 12 was raised a second after 05, at 10:00:01.
    QTest::newRow("acknowledging the one standing alarm silences, a cleared one waiting")
        << QStringList() << QStringList{"raise 05", "wait 1", "clear 05", "raise 12", "ack 12"}
        << QStringList{"12 active, acknowledged by jdoe", "05 cleared, not acknowledged"}
        << QStringList()
        << QStringList{"Address 05 alarm raised", "Address 05 alarm cleared after 1 s",
                       "Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm acknowledged by jdoe (raised 10:00:01)"}
        << 2 << 1;
    // 05 is raised at 10:00:00, acknowledge all comes at 10:00:02 and the clear at 10:00:03,
    // giving 3 s. Cleared and answered, 05 moves to history.
    QTest::newRow("acknowledge all; a new alarm after it")
        << QStringList()
        << QStringList{"raise 05", "wait 1",   "raise 12", "wait 1",  "ackall",
                       "wait 1",   "clear 05", "wait 1",   "raise 20"}
        << QStringList{"20 active, not acknowledged", "12 active, acknowledged by jdoe"}
        << QStringList{"05 cleared, acknowledged by jdoe"}
        << QStringList{"Address 05 alarm raised",
                       "Address 12 (Boiler room) alarm raised",
                       "Address 05 alarm acknowledged by jdoe (raised 10:00:00)",
                       "Address 12 (Boiler room) alarm acknowledged by jdoe (raised 10:00:01)",
                       "Address 05 alarm cleared after 3 s",
                       "Address 20 alarm raised"}
        << 3 << 1;
    // The entry answered earlier keeps its first answerer, and the second acknowledgement goes
    // only to 12, raised 5 s later.
    QTest::newRow("acknowledge all passes over what is acknowledged already")
        << QStringList() << QStringList{"raise 05", "ack 05", "wait 5", "raise 12", "ackall kim"}
        << QStringList{"12 active, acknowledged by kim", "05 active, acknowledged by jdoe"}
        << QStringList()
        << QStringList{"Address 05 alarm raised",
                       "Address 05 alarm acknowledged by jdoe (raised 10:00:00)",
                       "Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm acknowledged by kim (raised 10:00:05)"}
        << 2 << 2;
    // Once cleared, a new raise of the same unit opens a second entry, newest first, instead of
    // reopening the first.
    QTest::newRow("a second occurrence of a cleared unit is an entry of its own")
        << QStringList()
        << QStringList{"raise 12;report 12 FIRE", "wait 2", "clear 12", "wait 2",
                       "raise 12;report 12 SMOKE"}
        << QStringList{"12 active, not acknowledged \"SMOKE\"",
                       "12 cleared, not acknowledged \"FIRE\""}
        << QStringList()
        << QStringList{"Address 12 (Boiler room) alarm raised: FIRE",
                       "Address 12 (Boiler room) alarm cleared after 2 s",
                       "Address 12 (Boiler room) alarm raised: SMOKE"}
        << 2 << 0;
    // Clearing a unit that never stood and acknowledging with nothing open leave no entry, no line
    // and no signal.
    QTest::newRow("clearing what never stood, acknowledging nothing: no entry")
        << QStringList() << QStringList{"clear 12", "ackall"} << QStringList() << QStringList()
        << QStringList() << 0 << 0;

    // After a restart: what the journal says still stood is active again.
    QTest::newRow("carried over: active until its unit clears it, journaled with its duration")
        << fireAtNine << QStringList{"wait 60", "clear 05"}
        << QStringList{"05 cleared, not acknowledged" + carried + " \"FIRE\""} << QStringList()
        << QStringList{"Address 05 alarm cleared after 1 h 01 min 00 s"} << 0 << 0;
    // Acknowledging a restored alarm moves it to history while it still stands, yet its later
    // clear is still journaled.
    QTest::newRow("carried over, acknowledged: it leaves the active list, its clear still journaled")
        << fireAtNine << QStringList{"ack 05", "wait 60", "clear 05"} << QStringList()
        << QStringList{"05 cleared, acknowledged" + carried + " \"FIRE\" by jdoe"}
        << QStringList{"Address 05 alarm acknowledged by jdoe (raised 09:00:00)",
                       "Address 05 alarm cleared after 1 h 01 min 00 s"}
        << 0 << 1;
    // An answer already in the journal puts the restored alarm straight into history, so
    // acknowledge all finds nothing and writes nothing.
    QTest::newRow("carried over, acknowledged before the restart")
        << QStringList{"09:00:00 Address 05 alarm raised: FIRE",
                       "09:00:30 Address 05 alarm acknowledged by kim (raised 09:00:00)"}
        << QStringList{"ackall"} << QStringList()
        << QStringList{"05 active, acknowledged" + carried + " \"FIRE\" by kim"} << QStringList()
        << 0 << 0;
    // A new report of a restored, unanswered alarm is the same occurrence: counted, and journaled
    // as reported again.
    QTest::newRow("carried over, reported again: the same occurrence")
        << fireAtNine << QStringList{"raise 05;report 05 SMOKE"}
        << QStringList{"05 active, not acknowledged" + carried + " \"FIRE (2 reports: SMOKE)\""}
        << QStringList() << QStringList{"Address 05 alarm reported again (raised 09:00:00): SMOKE"}
        << 0 << 0;
    // Once the restored alarm is answered, a new report opens a fresh entry, which is announced.
    QTest::newRow("carried over and answered: a new report is a new alarm")
        << fireAtNine << QStringList{"ack 05", "raise 05;report 05 SMOKE"}
        << QStringList{"05 active, not acknowledged \"SMOKE\""}
        << QStringList{"05 active, acknowledged" + carried + " \"FIRE\" by jdoe"}
        << QStringList{"Address 05 alarm acknowledged by jdoe (raised 09:00:00)",
                       "Address 05 alarm raised: SMOKE"}
        << 1 << 1;
    // The restored acknowledgement names the raise at 09:00:00, so it answers the cleared FIRE
    // entry and leaves the later SMOKE entry unanswered.
    QTest::newRow("a restored acknowledgement answers the occurrence its raise time names")
        << QStringList{"09:00:00 Address 05 alarm raised: FIRE",
                       "09:00:05 Address 05 alarm cleared after 5 s",
                       "09:01:00 Address 05 alarm raised: SMOKE",
                       "09:02:00 Address 05 alarm acknowledged by kim (raised 09:00:00)"}
        << QStringList() << QStringList{"05 active, not acknowledged" + carried + " \"SMOKE\""}
        << QStringList{"05 cleared, acknowledged \"FIRE\" by kim"} << QStringList() << 0 << 0;
    // Restored text and further report lines are reapplied to the entry; cleared and unanswered,
    // it is active again.
    QTest::newRow("a restored text and further reports")
        << QStringList{"09:00:00 Address 05 alarm raised",
                       "09:00:01 Address 05 alarm text (raised 09:00:00): FIRE",
                       "09:00:09 Address 05 alarm reported again (raised 09:00:00): HEAT",
                       "09:00:10 Address 05 alarm cleared after 10 s"}
        << QStringList() << QStringList()
        << QStringList{"05 cleared, not acknowledged \"FIRE (2 reports: HEAT)\""} << QStringList()
        << 0 << 0;
}

void TestAlarmBook::occurrences()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, active);
    QFETCH(QStringList, history);
    QFETCH(QStringList, journal);
    QFETCH(int, raisedSignals);
    QFETCH(int, silenced);

    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    // The spy is attached before any book exists, so every line the book writes is caught.
    QSignalSpy lines(&log, &Journal::recorded);
    AlarmBook book(clock, log);
    SiteUnits units;
    units.setName(12, QStringLiteral("Boiler room"));
    book.setUnits(units);
    QSignalSpy raised(&book, &AlarmBook::raised);
    QSignalSpy beepSilenced(&book, &AlarmBook::beepSilenced);
    QSignalSpy changed(&book, &AlarmBook::changed);
    if (!before.isEmpty())
        book.restoreFromJournal(before.join(QStringLiteral("\r\n")).toLatin1());

    run(book, clock, steps);

    const AlarmSnapshot now = book.snapshot();
    QCOMPARE(describe(now.active), active);
    QCOMPARE(describe(now.history), history);
    QList<QByteArray> written;
    for (const QList<QVariant>& signal : lines)
        written << signal.at(0).toByteArray();
    QCOMPARE(events(written), journal);
    // An alarm without its text is announced once it has waited for it, and
    // not before.
    QVERIFY(book.waitsForTime() == (raised.size() < raisedSignals));
    // One millisecond short of textWaitMs, no further announcement may come; the next millisecond
    // must bring them all.
    clock.current = clock.current.addMSecs(AlarmBook::textWaitMs - 1);
    book.checkTimes();
    QVERIFY(raised.size() <= raisedSignals);
    clock.current = clock.current.addMSecs(1);
    book.checkTimes();
    QCOMPARE(raised.size(), raisedSignals);
    QVERIFY(!book.waitsForTime());
    // What was announced carries the text, where the text came in time.
    for (const QList<QVariant>& signal : raised) {
        const auto announced = signal.at(0).value<AlarmEntry>();
        // Looks the announced entry up by id in both lists, because it may have moved to history
        // by the end.
        for (const AlarmEntry& e : book.snapshot().active + book.snapshot().history) {
            if (e.id == announced.id)
                QCOMPARE(announced.text, e.text);
        }
    }
    QCOMPARE(beepSilenced.size(), silenced);
    // The copy that went out last is the book as it stands.
    if (!changed.isEmpty()) {
        // The last changed signal carries a snapshot that must equal the book's final state.
        const auto sent = changed.last().at(0).value<AlarmSnapshot>();
        QCOMPARE(describe(sent.active), active);
        QCOMPARE(sent.countText(), now.countText());
    }
    // Every line went to the day's journal file too.
    QFile file(log.filePath());
    if (!journal.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each journal line ends in CRLF, so counting CRLF pairs counts the lines in the file.
        QCOMPARE(file.readAll().count("\r\n"), journal.size());
    }
}

void TestAlarmBook::historyComesBackFromTheJournal()
{
    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    SiteUnits units;
    units.setName(12, QStringLiteral("Boiler (east)"));
    {
        AlarmBook book(clock, log);
        book.setUnits(units);
        // On the fake clock, 12 is raised at 10:00:00, acknowledged at 10:00:04 and cleared at
        // 10:00:08. 05 follows at 10:00:09 and clears at 10:00:11, and 20 is raised at 10:00:12.
        // The times checked below follow from this.
        run(book, clock,
            {"raise 12;report 12 FIRE: ZONE 3 alarm raised", "wait 4", "ack 12", "wait 4", "clear 12",
             "wait 1", "raise 05;report 05 LOW", "wait 2", "clear 05", "wait 1", "raise 20"});
        // A line that is not about an alarm must be passed over when the file is read back.
        log.record(QStringLiteral("Console closed"));
    }
    QFile file(log.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));

    // The restarted book is given no unit names, so the name checked below can only come from the
    // journal's "(Boiler (east))".
    AlarmBook restarted(clock, log);
    QSignalSpy changed(&restarted, &AlarmBook::changed);
    restarted.restoreFromJournal(file.readAll());
    QCoreApplication::processEvents();
    const AlarmSnapshot now = restarted.snapshot();
    // What had ended is history: nobody answers it any more. What still
    // stood is active again.
    QCOMPARE(describe(now.active),
             QStringList{"20 active, not acknowledged, carried over from before the restart"});
    QCOMPARE(describe(now.history),
             (QStringList{"05 cleared, not acknowledged \"LOW\"",
                          "12 cleared, acknowledged \"FIRE: ZONE 3 alarm raised\" by jdoe"}));
    QCOMPARE(now.history.last().name, QStringLiteral("Boiler (east)"));
    QCOMPARE(now.history.last().raised, QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0)));
    QCOMPARE(now.history.last().acknowledged, QDateTime(QDate(2024, 1, 31), QTime(10, 0, 4)));
    QCOMPARE(now.history.last().cleared, QDateTime(QDate(2024, 1, 31), QTime(10, 0, 8)));
    QCOMPARE(now.active.first().raised, QDateTime(QDate(2024, 1, 31), QTime(10, 0, 12)));
    // Restoring sends exactly one change notice, however many lines it reads.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.last().at(0).value<AlarmSnapshot>().countText(),
             QStringLiteral("1 alarm, 1 not acknowledged"));
    QCOMPARE(restarted.standingEntries().size(), 1);
    restarted.acknowledgeAll(QStringLiteral("jdoe"));
    // Acknowledging 20 moves it into history ahead of the others, so index 1 is 05. A restored
    // cleared entry gets no answerer from acknowledge all.
    QCOMPARE(restarted.snapshot().history.at(1).by, QString()); // 05, restored cleared
    QVERIFY(restarted.snapshot().active.isEmpty());
}

// The journal is per day: an alarm standing at yesterday's end stands today.
void TestAlarmBook::standingSinceYesterdayIsCarriedOver()
{
    // The clock reads 08:00:00 on the day after the first journal restored below.
    FakeClock clock(QDateTime(QDate(2024, 2, 1), QTime(8, 0, 0)));
    QTemporaryDir root;
    Journal log(clock, root.path());
    AlarmBook book(clock, log);
    // Passing a date restores an earlier day's journal; only what still stood at its end matters
    // today.
    book.restoreFromJournal("22:00:00 Address 05 alarm raised: LOW\r\n"
                            "22:10:00 Address 05 alarm cleared after 10 min 00 s\r\n"
                            "23:00:00 Address 12 alarm raised: FIRE\r\n",
                            QDate(2024, 1, 31));
    // Today's journal answers yesterday's 12 at 00:50, so it sits in history while it still
    // stands.
    book.restoreFromJournal("00:30:00 Address 20 alarm raised: SMOKE\r\n"
                            "00:40:00 Address 20 alarm cleared after 10 min 00 s\r\n"
                            "00:50:00 Address 12 alarm acknowledged by kim (raised 23:00:00)\r\n");
    QCoreApplication::processEvents();
    QCOMPARE(describe(book.snapshot().active), QStringList());
    QCOMPARE(describe(book.snapshot().history),
             (QStringList{"20 cleared, not acknowledged \"SMOKE\"",
                          "12 active, acknowledged, carried over from before the restart \"FIRE\" by kim"}));
    QSignalSpy lines(&log, &Journal::recorded);
    // Cleared at 08:00:00 after its 23:00:00 raise, the duration spans midnight: 9 h.
    book.alarmClearedReported(12);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().at(0).toByteArray().mid(9),
             QByteArray("Address 12 alarm cleared after 9 h 00 min 00 s"));
    // Cleared and answered, yesterday's alarm leaves today's history.
    book.refresh();
    QCOMPARE(describe(book.snapshot().history), QStringList{"20 cleared, not acknowledged \"SMOKE\""});
}

// A new alarm whose line has not ended is announced once it has waited
// textWaitMs on the book's clock; the text that comes later goes to the list
// and the journal.
void TestAlarmBook::textAfterTheWait()
{
    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    QSignalSpy lines(&log, &Journal::recorded);
    AlarmBook book(clock, log);
    QSignalSpy raised(&book, &AlarmBook::raised);
    run(book, clock, {"raise 12"});
    QVERIFY(book.waitsForTime());
    // As in occurrences(), the announcement must come exactly at textWaitMs.
    clock.current = clock.current.addMSecs(AlarmBook::textWaitMs - 1);
    book.checkTimes();
    QCOMPARE(raised.size(), 0);
    clock.current = clock.current.addMSecs(1);
    book.checkTimes();
    QCOMPARE(raised.size(), 1);
    // Announced before its text arrived, the alarm carries an empty text.
    QCOMPARE(raised.first().at(0).value<AlarmEntry>().text, QByteArray());
    QVERIFY(!book.waitsForTime());
    run(book, clock, {"report 12 FIRE ZONE 3"});
    QCOMPARE(book.snapshot().active.first().text, QByteArray("FIRE ZONE 3"));
    // The text arriving later updates the entry but does not announce it a second time.
    QCOMPARE(raised.size(), 1);
    QCOMPARE(events({lines.at(0).at(0).toByteArray(), lines.at(1).at(0).toByteArray()}),
             (QStringList{"Address 12 alarm raised",
                          "Address 12 alarm text (raised 10:00:00): FIRE ZONE 3"}));
}

// Lines of the journal whose fields do not hold are not taken in; they are
// counted and told once. Over-long texts are cut.
void TestAlarmBook::badJournalLinesAreCountedOnce()
{
    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    QSignalSpy lines(&log, &Journal::recorded);
    AlarmBook book(clock, log);
    const QByteArray longText(100000, 'X');
    // An impossible time, a unit out of range and an acknowledgement naming an impossible raise
    // time make the three lines not taken. The port line is not about an alarm and is not counted.
    // The 100000-byte text is cut.
    book.restoreFromJournal("25:61:00 Address 05 alarm raised: FIRE\r\n"
                            "09:00:00 Address 99 alarm raised: FIRE\r\n"
                            "09:00:00 Address 12 alarm raised: " + longText + "\r\n"
                            "09:00:01 Address 12 alarm acknowledged by jdoe (raised 29:00:00)\r\n"
                            "09:00:02 Port COM1 opened\r\n");
    QCoreApplication::processEvents();
    QCOMPARE(describe(book.snapshot().active),
             QStringList{"12 active, not acknowledged, carried over from before the restart \"" +
                         QString(AlarmBook::maxTextBytes, QLatin1Char('X')) + '"'});
    // All findings are reported in one summary line.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().at(0).toByteArray().mid(9),
             QByteArray("Alarm lines of the journal of 01-31-2024 read back: 3 not taken (a field "
                        "out of range), 1 cut to length"));
}

void TestAlarmBook::earlierDaysLeaveTheHistory()
{
    // The clock starts at 23:59:00, so "wait 120" below crosses midnight.
    FakeClock clock(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 0)));
    QTemporaryDir root;
    Journal log(clock, root.path());
    AlarmBook book(clock, log);
    run(book, clock, {"raise 05", "clear 05", "ack 05", "raise 12", "wait 120"});
    QCOMPARE(book.snapshot().history.size(), 1);
    // After midnight the closed 05 leaves the history, and 12, still standing, stays active.
    book.refresh();
    // A new day: the closed entry goes, the standing alarm stays whatever its age.
    QCOMPARE(describe(book.snapshot().history), QStringList());
    QCOMPARE(describe(book.snapshot().active), QStringList{"12 active, not acknowledged"});
}

// Unit 12 (Boiler room) is of high priority, 05 of low, the others medium.
// A shelved unit's alarms are listed and journaled, but the beep stops for
// them (unless another alarm waits) and starts again when the shelf ends over
// an alarm nobody answered.
void TestAlarmBook::prioritiesAndShelves_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<int>("silenced");
    QTest::addColumn<int>("resumed");
    // Whether a new report of unit 12 would start the beep, as AlarmBook::alarmSounds answers.
    QTest::addColumn<bool>("unit12Sounds"); // its next report may start the beep
    // Units whose alarm was announced while shelved (no notification for it).
    QTest::addColumn<QList<int>>("announcedShelved");

    const QString fire = QStringLiteral("Address 12 (Boiler room) alarm raised: FIRE");
    // The active list is ordered by priority first (High, Medium, Low), whatever the order of
    // raising.
    QTest::newRow("priorities from the units; none given is medium")
        << QStringList{"raise 05", "wait 1", "raise 20", "wait 1", "raise 12"}
        << QStringList{"12 High active, not acknowledged", "20 Medium active, not acknowledged",
                       "05 Low active, not acknowledged"}
        << QStringList{"Address 05 alarm raised", "Address 20 alarm raised",
                       "Address 12 (Boiler room) alarm raised"}
        << 0 << 0 << true << QList<int>{};
    // The reason is stored with its doubled space and trailing CR tidied. Shelved at 10:01 for 30
    // min, it runs until 10:31.
    QTest::newRow("a standing alarm shelved: listed as shelved, the beep silenced")
        << QStringList{"raise 12;report 12 FIRE", "wait 60", "shelve 12 30 sensor  fault\r"}
        << QStringList{"12 High active, not acknowledged \"FIRE\" shelved until 10:31 by jdoe: sensor fault"}
        << QStringList{fire, "Address 12 (Boiler room) alarm shelved for 30 min by jdoe: sensor fault"}
        << 1 << 0 << false << QList<int>{};
    // Ending the shelf by hand over an unanswered alarm starts the beep again.
    QTest::newRow("unshelved by hand: the unanswered alarm sounds again")
        << QStringList{"raise 12;report 12 FIRE", "shelve 12 30 sensor fault", "wait 60", "unshelve 12"}
        << QStringList{"12 High active, not acknowledged \"FIRE\""}
        << QStringList{fire, "Address 12 (Boiler room) alarm shelved for 30 min by jdoe: sensor fault",
                       "Address 12 (Boiler room) alarm unshelved by jdoe"}
        << 1 << 1 << true << QList<int>{};
    // 1799 s is one second short of 30 min, so the shelf still stands.
    QTest::newRow("a second before its time the shelf stands")
        << QStringList{"raise 12;report 12 FIRE", "shelve 12 30 sensor fault", "wait 1799", "due"}
        << QStringList{"12 High active, not acknowledged \"FIRE\" shelved until 10:30 by jdoe: sensor fault"}
        << QStringList{fire, "Address 12 (Boiler room) alarm shelved for 30 min by jdoe: sensor fault"}
        << 1 << 0 << false << QList<int>{};
    // At exactly 30 min the shelf ends by itself, is journaled and sounds again.
    QTest::newRow("its time is up: unshelved by itself, journaled, sounding")
        << QStringList{"raise 12;report 12 FIRE", "shelve 12 30 sensor fault", "wait 1799", "due",
                       "wait 1", "due"}
        << QStringList{"12 High active, not acknowledged \"FIRE\""}
        << QStringList{fire, "Address 12 (Boiler room) alarm shelved for 30 min by jdoe: sensor fault",
                       "Address 12 (Boiler room) alarm unshelved, the shelf's time is up"}
        << 1 << 1 << true << QList<int>{};
    // Raised without text and shelved during the wait, 12 is announced as shelved. After the
    // acknowledgement its shelf's end brings no beep back.
    QTest::newRow("answered while shelved: its end sounds nothing")
        << QStringList{"raise 12", "shelve 12 15 noisy", "ack 12", "wait 900", "due"}
        << QStringList{"12 High active, acknowledged by jdoe"}
        << QStringList{"Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm shelved for 15 min by jdoe: noisy",
                       "Address 12 (Boiler room) alarm acknowledged by jdoe (raised 10:00:00)",
                       "Address 12 (Boiler room) alarm unshelved, the shelf's time is up"}
        << 2 << 0 << true << QList<int>{12};
    // A shelf may be set with no alarm standing, and the alarm that comes later is raised as
    // shelved.
    QTest::newRow("shelved before its alarm: raised shelved and journaled")
        << QStringList{"shelve 05 60 commissioning", "raise 05;report 05 LOW PRESSURE"}
        << QStringList{"05 Low active, not acknowledged \"LOW PRESSURE\" shelved until 11:00 by jdoe: "
                       "commissioning"}
        << QStringList{"Address 05 alarm shelved for 60 min by jdoe: commissioning",
                       "Address 05 alarm raised: LOW PRESSURE"}
        << 1 << 0 << true << QList<int>{5};
    // Shelving 12 does not silence the beep while 05 is still unanswered.
    QTest::newRow("another unit's unanswered alarm keeps the beep")
        << QStringList{"raise 05", "raise 12", "shelve 12 30 noisy"}
        << QStringList{"12 High active, not acknowledged shelved until 10:30 by jdoe: noisy",
                       "05 Low active, not acknowledged"}
        << QStringList{"Address 05 alarm raised", "Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm shelved for 30 min by jdoe: noisy"}
        << 0 << 0 << false << QList<int>{12};
    // A reason that is missing or only whitespace is refused, as is any length outside 1 to 480
    // min; each refusal is journaled.
    QTest::newRow("never for ever, never without a reason: refused and journaled")
        << QStringList{"raise 12", "shelve 12 30", "shelve 12 30  \t ", "shelve 12 0 why",
                       "shelve 12 481 why"}
        << QStringList{"12 High active, not acknowledged"}
        << QStringList{"Address 12 (Boiler room) alarm raised",
                       "Address 12 (Boiler room) alarm not shelved: a reason is needed",
                       "Address 12 (Boiler room) alarm not shelved: a reason is needed",
                       "Address 12 (Boiler room) alarm not shelved: 0 min is not 1 to 480 min",
                       "Address 12 (Boiler room) alarm not shelved: 481 min is not 1 to 480 min"}
        << 0 << 0 << true << QList<int>{};
    // 480 min is accepted. Unshelving a unit with no shelf writes nothing.
    QTest::newRow("the longest shelf is taken; unshelving an unshelved unit does nothing")
        << QStringList{"shelve 20 480 night works", "unshelve 12"} << QStringList()
        << QStringList{"Address 20 alarm shelved for 480 min by jdoe: night works"} << 1 << 0 << true << QList<int>{};
}

void TestAlarmBook::prioritiesAndShelves()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, active);
    QFETCH(QStringList, journal);

    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    QSignalSpy lines(&log, &Journal::recorded);
    AlarmBook book(clock, log);
    SiteUnits units;
    units.setName(12, QStringLiteral("Boiler room"));
    // Unit 12 is set High and 05 Low; the others keep the default, which the rows expect to be
    // Medium.
    units.setPriority(12, SiteUnits::High);
    units.setPriority(5, SiteUnits::Low);
    book.setUnits(units);
    QSignalSpy raised(&book, &AlarmBook::raised);
    QSignalSpy silenced(&book, &AlarmBook::beepSilenced);
    QSignalSpy resumed(&book, &AlarmBook::beepResumed);
    QSignalSpy changed(&book, &AlarmBook::changed);

    runDesk(book, clock, steps);

    QCOMPARE(describeForDesk(book.snapshot().active), active);
    QStringList written;
    for (const QList<QVariant>& signal : lines)
        written << QString::fromLatin1(signal.at(0).toByteArray().mid(9));
    QCOMPARE(written, journal);
    QTEST(int(silenced.size()), "silenced");
    QTEST(int(resumed.size()), "resumed");
    QTEST(book.alarmSounds(12), "unit12Sounds");
    // The windows get what the book holds; an alarm of a shelved unit is
    // announced as shelved (no notification), the others as they are.
    if (!changed.isEmpty())
        QCOMPARE(describeForDesk(changed.last().at(0).value<AlarmSnapshot>().active), active);
    // Those still waiting for their text are announced once the wait is over.
    clock.current = clock.current.addMSecs(AlarmBook::textWaitMs);
    book.checkTimes();
    QCOMPARE(raised.size(), book.snapshot().active.size());
    QList<int> quiet;
    for (const QList<QVariant>& signal : raised) {
        const auto announced = signal.at(0).value<AlarmEntry>();
        if (announced.shelved)
            quiet << announced.unit;
        // Each announcement carries the priority given to its unit.
        QCOMPARE(announced.priority, units.priority(announced.unit));
    }
    QTEST(quiet, "announcedShelved");
}

// The day's journal gives back the shelves still running after a restart;
// those whose time ran out meanwhile end at the start, journaled. An alarm's
// text that reads like a shelf line is no shelf.
void TestAlarmBook::shelfSurvivesARestart()
{
    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    SiteUnits units;
    units.setName(20, QStringLiteral("Hall (B)"));
    {
        AlarmBook book(clock, log);
        book.setUnits(units);
        // Shelves given at 10:00:00 run until 10:30 for 12, 10:05 for 05 and 10:10 for 08; 08 is
        // unshelved at 10:01. 20's text imitates a shelf line.
        runDesk(book, clock,
                {"raise 12;report 12 FIRE", "shelve 12 30 sensor fault", "shelve 05 5 test run",
                 "shelve 08 10 cleaning", "wait 60", "unshelve 08",
                 "raise 20;report 20 x) alarm shelved for 60 min by eve: forged"});
        log.record(QStringLiteral("Console closed"));
    }
    // The 540 s added to the 10:01:00 clock give 10:10:00, past 05's end.
    clock.current = clock.current.addSecs(540); // 10:10
    QFile file(log.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The spy starts after the file is read, so only the lines the restart writes are counted.
    QSignalSpy lines(&log, &Journal::recorded);

    AlarmBook restarted(clock, log);
    restarted.setUnits(units);
    restarted.restoreFromJournal(file.readAll());
    QVERIFY(restarted.isShelved(12));
    QVERIFY(!restarted.alarmSounds(12));
    QVERIFY(!restarted.isShelved(5)); // its 5 min ran out at 10:05
    QVERIFY(!restarted.isShelved(8));
    // The forged text in 20's alarm line does not shelve 20.
    QVERIFY(!restarted.isShelved(20));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).at(0).toByteArray().mid(9),
             QByteArray("Address 05 alarm unshelved, the shelf's time is up"));

    // To the minute it was given for, from when it was given.
    clock.current = QDateTime(clock.current.date(), QTime(10, 29, 59));
    restarted.checkTimes();
    QVERIFY(restarted.isShelved(12));
    clock.current = clock.current.addSecs(1);
    restarted.checkTimes();
    QVERIFY(!restarted.isShelved(12));
    QCOMPARE(lines.last().at(0).toByteArray().mid(9),
             QByteArray("Address 12 alarm unshelved, the shelf's time is up"));
}

// More than ten alarms in ten minutes is more than one operator can take in:
// the book counts them on its clock, the shelved units' left out, and tells
// the windows when the count changes by time alone.
void TestAlarmBook::floodOfAlarms()
{
    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    AlarmBook book(clock, log);
    QSignalSpy changed(&book, &AlarmBook::changed);
    QStringList steps;
    // Units 0 to 10 are raised 30 s apart: 11 alarms from 10:00:00 to 10:05:00.
    for (int unit = 0; unit <= 10; ++unit)
        steps << QStringLiteral("raise %1").arg(unit) << QStringLiteral("wait 30");
    // Unit 3, cleared and answered, still counts, because it was raised within the window.
    steps << "clear 3" << "ack 3"; // over and done, yet it came within the ten minutes
    runDesk(book, clock, steps);
    QCOMPARE(book.snapshot().recentlyRaised, 11);
    QCOMPARE(book.snapshot().floodText(),
             QStringLiteral("Alarm flood: 11 alarms in the last 10 minutes"));
    QCOMPARE(changed.last().at(0).value<AlarmSnapshot>().recentlyRaised, 11);

    // Shelving unit 7 takes its alarm out of the count, leaving ten.
    runDesk(book, clock, {"shelve 7 30 chattering"});
    QCOMPARE(book.snapshot().recentlyRaised, 10);
    // A flood needs more than ten alarms; exactly ten gives no flood text.
    QCOMPARE(book.snapshot().floodText(), QString()); // ten is no flood
    runDesk(book, clock, {"unshelve 7"});
    QCOMPARE(changed.last().at(0).value<AlarmSnapshot>().recentlyRaised, 11);

    // 10:10:00: the first alarm (10:00:00) leaves the count by the clock alone.
    clock.current = QDateTime(clock.current.date(), QTime(10, 9, 59));
    const qsizetype before = changed.size();
    runDesk(book, clock, {"due"});
    // A time check that changes no count sends no change notice.
    QCOMPARE(changed.size(), before); // nothing changed
    runDesk(book, clock, {"wait 1", "due"});
    QCOMPARE(changed.size(), before + 1);
    QCOMPARE(changed.last().at(0).value<AlarmSnapshot>().recentlyRaised, 10);
    QCOMPARE(changed.last().at(0).value<AlarmSnapshot>().floodText(), QString());
}

void TestAlarmBook::clearedTimeout_data()
{
    // Minutes after the clear before an unanswered cleared alarm times out; 0 turns the time-out
    // off.
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QStringList>("timedOutLines");
    QTest::addColumn<bool>("stillWaits");

    const QString out30 =
        QStringLiteral("Address 12 (Boiler room) alarm timed out unacknowledged 30 min 00 s after it "
                       "cleared (raised 10:00:00)");
    // With the time-out off, a cleared alarm is still listed a full day later.
    QTest::newRow("off: a cleared alarm stays listed")
        << 0 << QStringList{"raise 12;report 12 FIRE", "wait 5", "clear 12", "wait 86400"}
        << QStringList{"12 cleared, not acknowledged \"FIRE\""} << QStringList() << QStringList()
        << false;
    // Cleared at 10:00:05, it has waited 1799 s, one short of 30 min, so the book still waits on
    // time.
    QTest::newRow("not before its time")
        << 30 << QStringList{"raise 12;report 12 FIRE", "wait 5", "clear 12", "wait 1799"}
        << QStringList{"12 cleared, not acknowledged \"FIRE\""} << QStringList() << QStringList()
        << true;
    // At 30 min it leaves the active list for history and is journaled.
    QTest::newRow("cleared and unanswered for the time: it leaves, journaled")
        << 30 << QStringList{"raise 12;report 12 FIRE", "wait 5", "clear 12", "wait 1799", "wait 1"}
        << QStringList() << QStringList{"12 cleared, timed out unacknowledged \"FIRE\""}
        << QStringList{out30} << false;
    // A single check at 2 h journals the time really waited, 2 h rather than 30 min; the second
    // wait writes no second line.
    QTest::newRow("one check long after: still one line, the time it really waited")
        << 30 << QStringList{"raise 12", "clear 12", "wait 7200", "wait 7200"} << QStringList()
        << QStringList{"12 cleared, timed out unacknowledged"}
        << QStringList{QStringLiteral("Address 12 (Boiler room) alarm timed out unacknowledged "
                                      "2 h 00 min 00 s after it cleared (raised 10:00:00)")}
        << false;
    // Only cleared alarms time out. "ack 05" finds no entry and changes nothing.
    QTest::newRow("a standing alarm never times out")
        << 30 << QStringList{"raise 12", "wait 7200", "ack 05"}
        << QStringList{"12 active, not acknowledged"} << QStringList() << QStringList() << false;
    QTest::newRow("acknowledged in time: closed as usual")
        << 30 << QStringList{"raise 12", "clear 12", "wait 600", "ack 12", "wait 3600"}
        << QStringList() << QStringList{"12 cleared, acknowledged by jdoe"} << QStringList() << false;
    // 12 times out after its 60 s. 05, cleared 30 s later, has waited only 30 s, so acknowledge
    // all answers it and passes over the timed-out 12.
    QTest::newRow("timed out, it is nobody's to acknowledge; the others wait on")
        << 1 << QStringList{"raise 12", "clear 12", "wait 30", "raise 05", "clear 05", "wait 30",
                            "ackall"}
        << QStringList()
        << QStringList{"05 cleared, acknowledged by jdoe", "12 cleared, timed out unacknowledged"}
        << QStringList{QStringLiteral("Address 12 (Boiler room) alarm timed out unacknowledged "
                                      "1 min 00 s after it cleared (raised 10:00:00)")}
        << false;
}

void TestAlarmBook::clearedTimeout()
{
    QFETCH(int, minutes);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, active);
    QFETCH(QStringList, history);
    QFETCH(QStringList, timedOutLines);
    QFETCH(bool, stillWaits);

    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    QSignalSpy lines(&log, &Journal::recorded);
    AlarmBook book(clock, log);
    SiteUnits units;
    units.setName(12, QStringLiteral("Boiler room"));
    book.setUnits(units);
    // The time-out is set before any step, so it applies to every alarm of the row.
    book.setClearedTimeout(minutes);
    QSignalSpy changed(&book, &AlarmBook::changed);

    run(book, clock, steps);

    const AlarmSnapshot now = book.snapshot();
    QCOMPARE(describe(now.active), active);
    QCOMPARE(describe(now.history), history);
    QStringList written;
    for (const QList<QVariant>& signal : lines) {
        const QString line = QString::fromLatin1(signal.at(0).toByteArray().mid(9));
        // Only time-out lines are compared here; the other journal lines are checked in
        // occurrences().
        if (line.contains(QStringLiteral(" timed out ")))
            written << line;
    }
    QCOMPARE(written, timedOutLines);
    // The timer runs while a cleared alarm waits for its time, and only then.
    QCOMPARE(book.waitsForTime(), stillWaits);
    if (!changed.isEmpty())
        QCOMPARE(describe(changed.last().at(0).value<AlarmSnapshot>().active), active);
}

void TestAlarmBook::timedOutComesBackFromTheJournal()
{
    FakeClock clock;
    QTemporaryDir root;
    Journal log(clock, root.path());
    {
        AlarmBook book(clock, log);
        // With a 1 min time-out, FIRE, cleared at 10:00:00, times out at the 60 s wait. SMOKE is
        // raised and cleared at 10:01:00 and stays unanswered.
        book.setClearedTimeout(1);
        run(book, clock, {"raise 12;report 12 FIRE", "clear 12", "wait 60", "raise 12;report 12 SMOKE",
                          "clear 12"});
    }
    QFile file(log.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The restarted book gets no time-out setting, so "timed out" can only come from the journal.
    AlarmBook restarted(clock, log);
    restarted.restoreFromJournal(file.readAll());
    // The one that timed out reads back as such; the second occurrence of the
    // unit, cleared and unanswered, is not taken for it.
    QCOMPARE(describe(restarted.snapshot().history),
             (QStringList{"12 cleared, not acknowledged \"SMOKE\"",
                          "12 cleared, timed out unacknowledged \"FIRE\""}));
}

// Runs the tests under a QCoreApplication, which the processEvents calls need; no GUI is made.
QTEST_GUILESS_MAIN(TestAlarmBook)
#include "tst_alarmbook.moc"
