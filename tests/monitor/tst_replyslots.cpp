#include "support/ConsoleFixture.h"

#include "app/Console.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"
#include "monitor/DailyLog.h"
#include "monitor/Journal.h"
#include "monitor/PollScheduler.h"
#include "ui/Mdimain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ControlChars;

namespace {

QByteArray reply(const char* address, const QByteArray& payload)
{
    return SOH + QByteArray(address) + STX + payload + 'x' + ETX;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// A unit answers only in its own slot, and a maintenance mode between two
// pieces of a line does not cut it: every logged line is whole and in its
// own unit's file.
class TestReplySlots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void replyWithoutEtxEndsWithItsSlot();
    void maintenanceModeKeepsLinesWhole_data();
    void maintenanceModeKeepsLinesWhole();

private:
    QString logFile(ConsoleFixture& f, const char* address) const
    {
        return f.fromBus([&] {
            return f.console.dailyLog().dayFolder(f.console.state().logDate) +
                   QStringLiteral("/Address") + QLatin1String(address) + QStringLiteral(".txt");
        });
    }

    QTemporaryDir m_dir;
};

void TestReplySlots::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestReplySlots::init()
{
    QDir(DailyLog::logRoot()).removeRecursively();
}

void TestReplySlots::replyWithoutEtxEndsWithItsSlot()
{
    ConsoleFixture f;
    f.startAndConnect();
    bool slotOpened = false;
    f.onBus([&] {
        // The console polls by itself; an enquiry of its own may still wait
        // for the send event the fake port gives only when asked. It ends
        // first, so the next slot opens in this step, whatever the machine's load.
        f.port.completeFrame();
        f.port.receive(SOH + QByteArray("01") + STX + "UNIT 0"); // its ETX is lost
        QSignalSpy slot(&f.console.scheduler(), &PollScheduler::enquirySent);
        f.console.scheduler().onPollTick();                      // the next unit's slot
        f.port.completeFrame();
        slotOpened = slot.count() == 1;
        f.port.receive(reply("05", "five\r\n"));
    });
    QVERIFY(slotOpened);

    QCOMPARE(readFile(logFile(f, "05")), QByteArray("five\r\n"));
    QCOMPARE(readFile(logFile(f, "01")), QByteArray("<missing>"));
    QVERIFY(f.fromBus([&] { return f.port.drains; }) > 0); // read before the frame went out
    const QByteArray journal = readFile(f.fromBus([&] { return f.console.journal().filePath(); }));
    QVERIFY2(journal.contains(" Reply of unit 01 dropped: no ETX before the next frame\r\n"),
             journal.constData());
}

void TestReplySlots::maintenanceModeKeepsLinesWhole_data()
{
    QTest::addColumn<bool>("clockSetup");
    QTest::newRow("remote keyboard") << false;
    QTest::newRow("clock set-up") << true;
}

void TestReplySlots::maintenanceModeKeepsLinesWhole()
{
    QFETCH(bool, clockSetup);
    ConsoleFixture f;
    f.startAndConnect();
    f.receive(reply("01", "HEAT"));
    f.receive(SOH + QByteArray("01") + STX + "ING "); // still coming when the mode opens

    if (clockSetup)
        f.console.mainWindow()->subSetTD->trigger();
    else
        f.console.mainWindow()->subKeyborad->trigger();
    bool held = false;
    // The rest of the reply follows the mode's start on the bus thread at
    // once, as bytes on the wire do: the window being made meanwhile on the
    // UI thread (slow on a loaded machine) takes none of its 250 ms.
    f.onBus([&] {
        if (clockSetup)
            f.console.clockSetup().selectEntry(ClockSetup::ComboID0, 1);
        else
            f.console.remoteKeyboard().selectRemoteAddress(1);
        held = f.console.state().maintenanceMode;
        f.console.scheduler().onPollTick(); // finds the bus taken, sends nothing
        f.port.receive(QByteArray("ON\r\nTEMP ") + 'x' + ETX);
        // The unit's own answers to the mode.
        f.port.receive(QByteArray(1, ESC) + "[2J" + "MENU");
    });
    QVERIFY(held);

    f.onBus([&] {
        if (clockSetup)
            f.console.clockSetup().leaveClockSetup();
        else
            f.console.remoteKeyboard().leaveRemoteKeyboard();
    });
    QVERIFY(!f.fromBus([&] { return f.console.state().maintenanceMode; }));
    f.receive(reply("01", "21.5 C\r\n"));

    QCOMPARE(readFile(logFile(f, "01")), QByteArray("HEATING ON\r\nTEMP 21.5 C\r\n"));
}

QTEST_MAIN(TestReplySlots)
#include "tst_replyslots.moc"
