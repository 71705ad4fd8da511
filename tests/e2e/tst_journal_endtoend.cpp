// The day's journal and the health of the units, from outside: the console
// on the real serial port against the simulator, where unit 03 falls silent
// for a while and unit 05 raises and clears an alarm.

#include "support/SimulatedBusConsole.h"
#include "support/SimulatorProcess.h"

#include "alarms/AlarmBook.h"
#include "app/Console.h"
#include "bus/BusCore.h"
#include "link/SettingsStore.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/UnitHealth.h"
#include "monitor/UnitHealthModel.h"
#include "ui/Mdimain.h"
#include "ui/MonitorWindows.h"
#include "ui/StatusLamp.h"
#include "ui/frmStatus32.h"

#include <algorithm>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patienceMs = 60000;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestJournalEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lostUnitAndAlarmAreJournalled();
    void standingAlarmIsCarriedOverARestart();

private:
    QTemporaryDir m_dir;
};

void TestJournalEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestJournalEndToEnd::lostUnitAndAlarmAreJournalled()
{
    SettingsStore().setValue(QStringLiteral("Monitor/LostAfterMisses"), 2);
    SimulatorProcess simulator;
    // Unit 03 misses four polls in a row, however long a busy machine makes
    // the poll cycle: lost after two, back at the fifth.
    QVERIFY(simulator.start("unit 3\n"
                            "silent 3 from 3 for 4 polls\n"
                            "unit 5\n"
                            // Longer than a poll cycle of a busy machine, so the
                            // report and its end come in replies of their own.
                            "alarm 5 at 1 for 8 'FIRE' 'FIRE CLEARED'\n",
                            {QStringLiteral("--piece"), QStringLiteral("30-60")}));
    SimulatedBusConsole bus(simulator.linkPath());
    QCOMPARE(bus.prompter.prompts.size(), 0); // the port opened
    int lostAfter = 0;
    QString journal;
    bus.onBus([&] {
        lostAfter = bus.console.health().lostAfterMisses();
        journal = bus.console.journal().filePath();
    });
    QCOMPARE(lostAfter, 2);
    const auto summary3 = [&bus] {
        QString text;
        bus.onBus([&] { text = bus.console.health().summary(3); });
        return text;
    };
    const auto lamp3 = [&bus] {
        return bus.console.monitorWindows().statusPanel32()->shpStatus[3]->color();
    };

    // The alarm is named in the status bar while it stands.
    QTRY_VERIFY_WITH_TIMEOUT(bus.console.mainWindow()->statusPanelTexts().value(0).startsWith(
                                 QStringLiteral("ALARM Address 05 since ")),
                             patienceMs);

    QTRY_VERIFY2_WITH_TIMEOUT(readFile(journal).contains("Address 03 lost"),
                              qPrintable(summary3()), patienceMs);
    // The lamp and the state are those of the moment the journal said it.
    QTRY_COMPARE_WITH_TIMEOUT(lamp3(), QColor(255, 0, 0), patienceMs);
    QVERIFY2(summary3().contains(QStringLiteral(": lost")), qPrintable(summary3()));
    const QModelIndex state3 = bus.console.healthModel().index(3, UnitHealthModel::StateColumn);
    QTRY_COMPARE_WITH_TIMEOUT(state3.data().toString(), QStringLiteral("lost"), patienceMs);

    QTRY_VERIFY_WITH_TIMEOUT(readFile(journal).contains("Address 03 answering again"), patienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(lamp3(), QColor(255, 255, 0), patienceMs); // nothing to report, as before
    QTRY_VERIFY_WITH_TIMEOUT(readFile(journal).contains("Address 05 alarm cleared"), patienceMs);
    bus.console.mainWindow()->SubExit->trigger();
    settle(bus.console);

    // Each line: the time, the event, CR LF. The times and lengths vary with
    // the machine, and so does how the two units' events interleave; the
    // events and their order per unit do not.
    QByteArray text = readFile(journal);
    QVERIFY2(text.endsWith("\r\n"), text.constData());
    QStringList lines = QString::fromLatin1(text).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    static const QRegularExpression after(QStringLiteral("after (\\d+) s$"));
    QStringList events;
    QList<int> seconds;
    for (QString line : lines) {
        QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
        line.remove(0, 9);
        const QRegularExpressionMatch length = after.match(line);
        if (length.hasMatch()) {
            seconds << length.captured(1).toInt();
            line.replace(after, QStringLiteral("after N s"));
        }
        events << line;
    }
    // Polling's start tells the bus thread's priority once; its text depends on
    // this machine's rights (and RealtimeKit may answer later): tst_busrealtime's.
    const auto isPriority = [](const QString& event) {
        return event.toLower().startsWith(QStringLiteral("the bus runs at"));
    };
    QCOMPARE(std::count_if(events.cbegin(), events.cend(), isPriority), 1);
    events.removeIf(isPriority);
    QCOMPARE(events.mid(0, 2), (QStringList{QStringLiteral("Port COM1 ") + simulator.linkPath() +
                                                QStringLiteral(" opened"),
                                            QStringLiteral("Polling started")}));
    QCOMPARE(events.last(), QStringLiteral("Console closed"));
    const QStringList middle = events.mid(2, events.size() - 3);
    const auto of = [&middle](const QString& unit) {
        return middle.filter(QStringLiteral("Address ") + unit);
    };
    QCOMPARE(of(QStringLiteral("05")),
             (QStringList{"Address 05 alarm raised: FIRE", "Address 05 alarm cleared after N s"}));
    QCOMPARE(of(QStringLiteral("03")), (QStringList{"Address 03 lost after 2 misses",
                                                    "Address 03 answering again after N s"}));
    QCOMPARE(middle.size(), 4);
    QCOMPARE(seconds.size(), 2);
    for (int length : seconds)
        QVERIFY2(length >= 1 && length < 120, qPrintable(QString::number(length)));
}

// Unit 05 is in alarm when the console closes. Started again, the console
// shows the alarm as carried over from before the restart; the unit's clear,
// which comes later, is journaled with the alarm's whole duration.
void TestJournalEndToEnd::standingAlarmIsCarriedOverARestart()
{
    // A log root of its own: the day's journal holds this case's events only.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("carried")).toLocal8Bit());
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 5\n"
                            "alarm 5 at 1 for 30 'FIRE' 'FIRE CLEARED'\n"));
    QString journal;
    {
        SimulatedBusConsole bus(simulator.linkPath());
        bus.onBus([&] { journal = bus.console.journal().filePath(); });
        // Raised, and its text journaled (with the raise, or in a line of its own).
        static const QRegularExpression raised(
            QStringLiteral("Address 05 alarm (raised|text \\(raised \\d\\d:\\d\\d:\\d\\d\\)): FIRE\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(raised.match(QString::fromLatin1(readFile(journal))).hasMatch(),
                                 patienceMs);
        bus.console.mainWindow()->SubExit->trigger();
        settle(bus.console);
    }
    QVERIFY2(!readFile(journal).contains("alarm cleared"), readFile(journal).constData());

    SimulatedBusConsole bus(simulator.linkPath());
    AlarmSnapshot alarms;
    bus.onBus([&] { alarms = bus.console.bus().alarmBook().snapshot(); });
    QCOMPARE(alarms.active.size(), 1);
    QCOMPARE(alarms.active.first().unit, 5);
    QCOMPARE(alarms.active.first().text, QByteArray("FIRE"));
    QCOMPARE(alarms.active.first().stateText(),
             QStringLiteral("active, not acknowledged, carried over from before the restart"));
    QTRY_VERIFY_WITH_TIMEOUT(bus.console.mainWindow()->statusPanelTexts().value(0).startsWith(
                                 QStringLiteral("ALARM Address 05 since ")),
                             patienceMs);

    // The unit clears it: journaled once, with the time since its raise
    // before the restart.
    static const QRegularExpression cleared(
        QStringLiteral("Address 05 alarm cleared after (\\d+) s\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(cleared.match(QString::fromLatin1(readFile(journal))).hasMatch(),
                             patienceMs);
    const QString text = QString::fromLatin1(readFile(journal));
    QCOMPARE(text.count(QStringLiteral("Address 05 alarm cleared")), 1);
    QCOMPARE(text.count(QStringLiteral("Address 05 alarm raised")), 1);
    const int seconds = cleared.match(text).captured(1).toInt();
    QVERIFY2(seconds >= 29 && seconds < 120, qPrintable(QString::number(seconds)));
    bus.onBus([&] { alarms = bus.console.bus().alarmBook().snapshot(); });
    QCOMPARE(alarms.active.first().stateText(),
             QStringLiteral("cleared, not acknowledged, carried over from before the restart"));
}

QTEST_MAIN(TestJournalEndToEnd)
#include "tst_journal_endtoend.moc"
