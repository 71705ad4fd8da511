// The console as a user runs it, against the field-unit simulator on a
// pseudo-terminal: the same wiring as main(), the real serial port, the real
// windows (offscreen). Everything is checked from outside: the bus trace, the
// log files, the lamps and a unit window.

#include "support/SimulatedBusConsole.h"
#include "support/SimulatorProcess.h"

#include "app/Console.h"
#include "link/BusFrame.h"
#include "monitor/DailyLog.h"
#include "monitor/UnitHealth.h"
#include "ui/MonitorWindows.h"
#include "ui/StatusLamp.h"
#include "ui/TextLogView.h"
#include "ui/frmDocument.h"
#include "ui/frmStatus32.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

constexpr int patienceMs = 30000;
// A unit answers once per poll cycle (32 units, about 1.6 s) and the console
// takes one line per reply: big pieces keep the test short.
const QStringList wholeLines{QStringLiteral("--piece"), QStringLiteral("30-60")};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lamp of a unit on the 32-unit panel.
QColor lamp(SimulatedBusConsole& bus, int unit)
{
    return bus.console.monitorWindows().statusPanel32()->shpStatus[unit]->color();
}

QString logFile(int unit)
{
    return DailyLog::logRoot() + QLatin1Char('/') +
           QString::fromLatin1(dateText(QDate::currentDate())) + QStringLiteral("/Address") +
           QString::fromLatin1(addressText(unit)) + QStringLiteral(".txt");
}

QByteArrayList logLines(int unit)
{
    QByteArray content = readFile(logFile(unit));
    QByteArrayList lines = content.split('\n');
    lines.removeLast(); // what follows the last line end
    return lines;
}

// The simulator's times (ms) of the enquiries it received, in order.
QList<double> pollTimes(const SimulatorProcess& simulator)
{
    static const QRegularExpression poll(QStringLiteral("^\\s*([0-9.]+) RX .*  poll"));
    QList<double> times;
    for (const QString& line : simulator.trace().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = poll.match(line);
        if (match.hasMatch())
            times << match.captured(1).toDouble();
    }
    return times;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pollsLogsAndShowsUnits();
    void damagedRepliesLogNothingWrong();
    void busGoesOnWhileWindowsAreBlocked();

private:
    QTemporaryDir m_dir;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestEndToEnd::init()
{
    // Each test logs into a folder of its own.
    qputenv("XDG_DATA_HOME",
             m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction())).toLocal8Bit());
}

void TestEndToEnd::pollsLogsAndShowsUnits()
{
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 5 lines every 0.4 from 0.3 'Line {n} of unit {a}'\n"
                            "unit 3\n"
                            "unit 12\n"
                            "alarm 12 at 0.5 for 600 'FIRE ZONE 3'\n",
                            wholeLines));
    SimulatedBusConsole bus(simulator.linkPath());
    QCOMPARE(bus.prompter.prompts.size(), 0); // the port opened
    frmStatus32* panel = bus.console.monitorWindows().statusPanel32();
    panel->cmbAddress[5]->click();

    // Lines of unit 5 reach its log file, whole and in order.
    QTRY_VERIFY_WITH_TIMEOUT(logLines(5).size() >= 3, patienceMs);
    const QByteArrayList lines = logLines(5);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], QByteArray("Line ") + QByteArray::number(i + 1) + " of unit 05\r");

    // The open window shows the lines that arrived while it was open, at its end.
    const frmDocument* window = bus.console.monitorWindows().unitWindow(5);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Address 05"));
    // The window hears of a line after the log has it.
    QTRY_VERIFY(window->Text->toPlainText().contains(QString::fromLatin1(lines.last().chopped(1))));
    const QString shown = window->Text->toPlainText();
    QVERIFY2(shown.endsWith(QStringLiteral(" of unit 05\n")), qPrintable(shown));

    // The lamps: talking, nothing to report, alarm, and a unit that never answers.
    QCOMPARE(lamp(bus, 5), QColor(0, 255, 0));
    QCOMPARE(lamp(bus, 3), QColor(255, 255, 0));
    QCOMPARE(lamp(bus, 9), QColor(255, 0, 0));
    // Unit 12's alarm came with its line; its lamp went blue and stays blue
    // while the alarm stands, also when the unit has nothing to report after
    // it (mended: a NAK used to turn it yellow, hiding the alarm).
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile(12)).startsWith("FIRE ZONE 3\r\n"), patienceMs);
    qint16 alarm = 0;
    bool sounding = false;
    bus.onBus([&] {
        alarm = bus.console.units()[12].alarm;
        sounding = bus.console.state().alarmSounding;
    });
    QCOMPARE(alarm, qint16(1));
    QVERIFY(sounding);
    const auto naks12 = [&bus] {
        quint64 naks = 0;
        bus.onBus([&] { naks = bus.console.health().counters(12).nakAnswers; });
        return naks;
    };
    const quint64 naksAtAlarm = naks12();
    QTRY_VERIFY_WITH_TIMEOUT(naks12() > naksAtAlarm, patienceMs);
    QCOMPARE(lamp(bus, 12), QColor(0, 0, 255));

    // The enquiries on the wire: unaddressed first, then 01 .. 31, 00, 01, ...
    const QStringList polled = simulator.polledAddresses();
    QVERIFY(polled.size() > 40);
    QCOMPARE(polled.first(), QString());
    for (int i = 1; i < polled.size(); ++i)
        QCOMPARE(polled[i], QString::fromLatin1(addressText(i % 32)));
}

void TestEndToEnd::damagedRepliesLogNothingWrong()
{
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 3 lines every 0.25 from 0.2 'Good {n}'\n"
                            "unit 4\n"
                            "damage 4 bad-address every 2\n"
                            "unit 6\n"
                            "damage 6 no-stx every 2\n"
                            "unit 8\n"
                            "damage 8 address-64 every 2\n"
                            "unit 9\n"
                            "damage 9 noise every 2\n"
                            "unit 10\n"
                            "damage 10 missing-etx every 3\n"
                            "unit 11\n",
                            wholeLines));
    SimulatedBusConsole bus(simulator.linkPath());

    QTRY_VERIFY_WITH_TIMEOUT(logLines(3).size() >= 4, patienceMs);
    // Every logged line is a whole good line, none lost or mixed with frame bytes.
    const QByteArrayList lines = logLines(3);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], QByteArray("Good ") + QByteArray::number(i + 1) + '\r');
    // Damaged replies made no unit log files (the day's journal lies beside
    // them) and left the units' good replies working.
    const QStringList files = QDir(QFileInfo(logFile(3)).path())
                                  .entryList({QStringLiteral("Address*.txt")}, QDir::Files);
    QVERIFY2(files == QStringList{QStringLiteral("Address03.txt")},
             qPrintable(files.join(' ') + '\n' + simulator.trace().right(3000)));
    for (int unit : {4, 6, 8, 9})
        QCOMPARE(lamp(bus, unit), QColor(255, 255, 0));
}

void TestEndToEnd::busGoesOnWhileWindowsAreBlocked()
{
    SimulatorProcess simulator;
    QVERIFY(simulator.start("unit 5 lines every 0.1 'Line {n} of unit {a}'\n", wholeLines));
    SimulatedBusConsole bus(simulator.linkPath());
    QCOMPARE(bus.prompter.prompts.size(), 0); // the port opened
    QTRY_VERIFY_WITH_TIMEOUT(logLines(5).size() >= 1, patienceMs);

    // The UI thread does nothing else for 2 s, as while a large file prints.
    const qsizetype pollsBefore = pollTimes(simulator).size();
    const qsizetype linesBefore = logLines(5).size();
    QThread::msleep(2000);
    const QList<double> polls = pollTimes(simulator);
    const QList<double> during = polls.mid(pollsBefore);
    const qsizetype linesDuring = logLines(5).size() - linesBefore;

    // About 40 enquiries in 2 s, none late: the wire kept its rhythm.
    QVERIFY2(during.size() >= 30, qPrintable(QString::number(during.size())));
    for (qsizetype i = 1; i < during.size(); ++i)
        QVERIFY2(during[i] - during[i - 1] <= 90.0,
                 qPrintable(QStringLiteral("%1 ms between enquiries at %2 ms")
                                .arg(during[i] - during[i - 1])
                                .arg(during[i])));
    // Unit 05 answers once a poll cycle (32 units): its lines of those 2 s are logged.
    QVERIFY2(linesDuring >= 1, qPrintable(QString::number(linesDuring)));
    const QByteArrayList lines = logLines(5);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], QByteArray("Line ") + QByteArray::number(i + 1) + " of unit 05\r");
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
