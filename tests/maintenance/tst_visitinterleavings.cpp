#include "support/ConsoleFixture.h"
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingBeeper.h"

#include "bus/BusCore.h"
#include "link/AppState.h"
#include "link/BusFrame.h"
#include "link/ControlChars.h"
#include "link/Questions.h"
#include "link/TransmitPump.h"
#include "maintenance/ClockSetup.h"
#include "maintenance/RemoteKeyboard.h"
#include "monitor/PollScheduler.h"

#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray frame(const char* address, const char* payload)
{
    return BusFrame::build(address, payload);
}

// The enquiry that starts a poll cycle, and so the first after a maintenance mode.
const QByteArray firstEnquiry("\x01\x02\x05\x03");

QString stateName(MaintenanceSession::State state)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<MaintenanceSession::State>().valueToKey(int(state)));
}

// The bus core alone, with its two maintenance sessions, driven one event at
// a time. The windows are stood in for by the visit each was last shown for:
// a command of a window carries that visit, as the real windows' do, also
// after the visit has ended (a click queued behind the close, a window made
// again by a late signal).
class Interleaving {
public:
    Interleaving()
    {
        port.open = true;
        bus.pump().setPause([](int) {});
        bus.mainLoad();
        QObject::connect(&bus.questions(), &Questions::asked,
                         [this](const Question& question) { standing << question.id; ++asked; });
        follow(bus.remoteKeyboard(), keyboardWindow, keyboardVisits);
        follow(bus.clockSetup(), clockWindow, clockVisits);
    }

    void run(const QString& step)
    {
        RemoteKeyboard& keyboard = bus.remoteKeyboard();
        ClockSetup& clockSetup = bus.clockSetup();
        if (step == QLatin1String("open keyboard"))
            keyboard.enterRemoteKeyboard();
        else if (step == QLatin1String("open clock"))
            clockSetup.openClockSetup();
        else if (step.startsWith(QLatin1String("press ")))
            keyboard.pressKey(keyboardWindow, key(step.mid(6)));
        else if (step == QLatin1String("close keyboard"))
            keyboard.closeRemoteKeyboard(keyboardWindow);
        else if (step == QLatin1String("close clock"))
            clockSetup.leaveClockSetup(clockWindow);
        else if (step == QLatin1String("read clock"))
            clockSetup.readClock(clockWindow);
        else if (step == QLatin1String("yes") || step == QLatin1String("no"))
            bus.questions().answer(standing.takeFirst(), step == QLatin1String("yes"));
        else if (step == QLatin1String("sent")) // the frame on the wire has left the port
            port.completeSend();
        else if (step == QLatin1String("poll")) { // a poll tick, and its frame out
            bus.scheduler().onPollTick();
            port.completeFrame();
        } else if (step == QLatin1String("clock reply"))
            port.receive(QByteArray(1, ControlChars::ESC) + "[TD" +
                         QByteArray::fromHex("311223235958"));
        else if (step == QLatin1String("settings")) { // "&Setting Baudrate"
            bus.beginReconfigure();
            bus.endReconfigure();
        } else if (step == QLatin1String("exit")) // the exit question answered Yes
            bus.recordClosed();
        else
            QTest::qFail(qPrintable(QStringLiteral("unknown step ") + step), __FILE__, __LINE__);
    }

    // What the visits left behind, in one line.
    QString after()
    {
        const AppState& state = bus.state();
        const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
        return QStringLiteral("keyboard %1, clock %2, mode %3, exit after send %4, next poll \"%5\", "
                              "keys %6, asked %7, visits %8/%9, left %10")
            .arg(stateName(bus.remoteKeyboard().visitState()),
                 stateName(bus.clockSetup().visitState()), onOff(state.maintenanceMode),
                 onOff(state.exitAfterSend), QString::fromLatin1(state.pollAddressText),
                 onOff(bus.remoteKeyboard().programmingKeysEnabled()))
            .arg(asked)
            .arg(keyboardVisits)
            .arg(clockVisits)
            .arg(left);
    }

    FakeSerialPort port;
    RecordingBeeper beeper;
    FakeClock clock;
    BusCore bus{port, beeper, clock};

private:
    void follow(MaintenanceSession& session, int& window, int& visits)
    {
        QObject::connect(&session, &MaintenanceSession::visitChanged,
                         [&window](int visit, MaintenanceSession::State state) {
                             if (state != MaintenanceSession::State::Closed &&
                                 state != MaintenanceSession::State::Hidden)
                                 window = visit;
                         });
        QObject::connect(&session, &MaintenanceSession::visitOpened, [&visits] { ++visits; });
        QObject::connect(&session, &MaintenanceSession::mainWindowRequested, [this] { ++left; });
    }

    static int key(const QString& caption)
    {
        static const QStringList keys{"Programming", "Up", "Down", "Enter", "Reset"};
        return int(keys.indexOf(caption));
    }

    QList<int> standing; // questions not yet answered, oldest first
    int asked = 0;
    int keyboardWindow = 0;
    int clockWindow = 0;
    int keyboardVisits = 0;
    int clockVisits = 0;
    int left = 0;
};

} // namespace

// The maintenance visits under events that come in awkward orders: answers,
// replies, closes and frame ends that arrive after their visit is over, and
// the bus's other turns (settings, the program's end) while a question stands.
class TestVisitInterleavings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void interleaving_data();
    void interleaving();

private:
    QTemporaryDir m_dir;
};

void TestVisitInterleavings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ConsoleFixture::isolate(m_dir);
}

void TestVisitInterleavings::interleaving_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("after");

    const QByteArray programming = frame("00", "]PROGRAMM");
    const QByteArray reset = frame("00", "/R");
    const QByteArray readTime = frame("00", "<READTIME");

    // Leaving the clock set-up ends the mode, and the keyboard's visit with
    // it: the Reset question's answer is void. Nothing more goes out but the
    // poll cycle, which starts over.
    QTest::newRow("answer after leave: Reset answered after the clock window closed")
        << QStringList{"open keyboard", "press Programming", "yes", "sent", "open clock",
                       "press Reset", "close clock", "yes", "poll"}
        << programming + firstEnquiry
        << "keyboard Hidden, clock Closed, mode off, exit after send off, next poll \"01\", "
           "keys off, asked 2, visits 1/1, left 1";
    // A clock reply handled just before the close shows in the lists; the old
    // window's Read Clock and its second close change nothing once polling runs.
    QTest::newRow("reply after close: a clock reply, the close, Read Clock and close again")
        << QStringList{"open keyboard", "press Programming", "yes", "sent", "open clock",
                       "clock reply", "close clock", "poll", "read clock", "close clock", "poll"}
        << programming + firstEnquiry + frame("01", "\x05")
        << "keyboard Hidden, clock Closed, mode off, exit after send off, next poll \"02\", "
           "keys off, asked 1, visits 1/1, left 1";
    // The flood goes on after the close: the bytes go to the reply parser and
    // open nothing.
    QTest::newRow("replies after close open nothing")
        << QStringList{"open keyboard", "open clock", "close clock", "clock reply", "clock reply",
                       "poll"}
        << firstEnquiry
        << "keyboard Hidden, clock Closed, mode off, exit after send off, next poll \"01\", "
           "keys off, asked 0, visits 1/1, left 1";
    // Reset's Yes set the visit leaving: the close box leaves at once without
    // a question, and the Reset frame's end, which comes later, leaves nothing twice.
    QTest::newRow("close during a frame: the keyboard closed while Reset goes out")
        << QStringList{"open keyboard", "press Programming", "yes", "sent", "press Reset", "yes",
                       "close keyboard", "sent", "poll", "poll"}
        << programming + reset + firstEnquiry + frame("01", "\x05")
        << "keyboard Hidden, clock Closed, mode off, exit after send off, next poll \"02\", "
           "keys off, asked 2, visits 1/0, left 1";
    QTest::newRow("Reset leaves once its frame is out")
        << QStringList{"open keyboard", "press Programming", "yes", "sent", "press Reset", "yes",
                       "sent", "poll"}
        << programming + reset + firstEnquiry
        << "keyboard Hidden, clock Closed, mode off, exit after send off, next poll \"01\", "
           "keys off, asked 2, visits 1/0, left 1";
    // A frame's end belongs to the visit that sent it: the Reset of the last
    // visit does not end the one the menu began meanwhile.
    QTest::newRow("Reset's end after the menu began a new visit")
        << QStringList{"open keyboard", "press Programming", "yes", "sent", "press Reset", "yes",
                       "open keyboard", "sent", "poll"}
        << programming + reset
        << "keyboard Open, clock Closed, mode on, exit after send off, next poll \"\", "
           "keys off, asked 2, visits 2/0, left 0";
    // While a question stands the keyboard takes no other key and no close:
    // one question, one frame.
    QTest::newRow("two questions: Reset and the close box while Programming is asked")
        << QStringList{"open keyboard", "press Programming", "press Reset", "close keyboard",
                       "yes", "sent", "poll"}
        << programming
        << "keyboard Open, clock Closed, mode on, exit after send off, next poll \"\", "
           "keys on, asked 1, visits 1/0, left 0";
    QTest::newRow("the menu again while Programming is asked")
        << QStringList{"open keyboard", "press Programming", "open keyboard", "yes", "poll"}
        << QByteArray()
        << "keyboard Open, clock Closed, mode on, exit after send off, next poll \"\", "
           "keys off, asked 1, visits 2/0, left 0";
    // The program ends while the keyboard's question stands: its answer is void.
    QTest::newRow("the exit question while a keyboard question stands")
        << QStringList{"open keyboard", "press Programming", "exit", "yes"}
        << QByteArray()
        << "keyboard Hidden, clock Closed, mode off, exit after send off, next poll \"\", "
           "keys off, asked 1, visits 1/0, left 0";
    // The port closes under the visit, and OK may open another bus: the visit
    // ends, and its question's answer sends nothing.
    QTest::newRow("Setting Baudrate while a maintenance question stands")
        << QStringList{"open keyboard", "press Programming", "settings", "yes", "poll"}
        << QByteArray()
        << "keyboard Hidden, clock Closed, mode off, exit after send off, next poll \"\", "
           "keys off, asked 1, visits 1/0, left 0";
    QTest::newRow("Setting Baudrate with the clock set-up open")
        << QStringList{"open clock", "settings", "read clock", "close clock"}
        << QByteArray()
        << "keyboard Closed, clock Closed, mode off, exit after send off, next poll \"\", "
           "keys off, asked 0, visits 0/1, left 0";
    // Kept from the original console: a clock reply while only the remote
    // keyboard holds the mode opens the clock set-up, as a visit of its own.
    QTest::newRow("a clock reply with only the keyboard open")
        << QStringList{"open keyboard", "clock reply", "clock reply"}
        << QByteArray()
        << "keyboard Open, clock Open, mode on, exit after send off, next poll \"\", "
           "keys off, asked 0, visits 1/1, left 0";
    // Read Clock's end comes after the close: it is the visit's, not a poll's,
    // so the cycle starts with the unaddressed enquiry.
    QTest::newRow("Read Clock's end after the window closed")
        << QStringList{"open clock", "read clock", "close clock", "sent", "poll"}
        << readTime + firstEnquiry
        << "keyboard Closed, clock Closed, mode off, exit after send off, next poll \"01\", "
           "keys off, asked 0, visits 0/1, left 1";
}

void TestVisitInterleavings::interleaving()
{
    QFETCH(QStringList, steps);
    Interleaving bus;

    for (const QString& step : steps)
        bus.run(step);

    QTEST(bus.port.written, "wire");
    QTEST(bus.after(), "after");
}

QTEST_GUILESS_MAIN(TestVisitInterleavings)
#include "tst_visitinterleavings.moc"
