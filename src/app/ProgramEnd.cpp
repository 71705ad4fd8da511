#include "ProgramEnd.h"

#include "bus/BusCore.h"
#include "bus/BusThread.h"
#include "desktop/DesktopNotifier.h"
#include "link/Prompter.h"
#include "link/SerialPort.h"
#include "link/ThreadCheck.h"
#include "monitor/PollScheduler.h"

#include <cstdio>

ProgramEnd::ProgramEnd(BusThread& busThread, BusCore& bus, Prompter& prompter, const QString& title,
                       QObject* parent)
    : QObject(parent), m_busThread(busThread), m_bus(bus), m_prompter(prompter), m_title(title)
{
    m_noticesWait.setSingleShot(true);
    m_noticesWait.setInterval(noticesWaitMs);
    connect(&m_noticesWait, &QTimer::timeout, this, &ProgramEnd::finish);
}

QString ProgramEnd::finishBus(BusCore& bus)
{
    TAVRIX_ON_OWN_THREAD(&bus);
    // Nothing new comes in while the last lines are written: a line taken
    // after the rescue would have nowhere to go.
    bus.scheduler().stopPollTimer();
    bus.scheduler().watchdogTimer().stop();
    bus.port().setPortOpen(false);
    return bus.finishLogging();
}

void ProgramEnd::begin()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (m_stage != Stage::Running)
        return;
    m_stage = Stage::FinishingLogs;
    // The answer comes back queued. This object outlives the bus (the
    // console tears the bus down first), so the answer always finds it or
    // is dropped with it.
    postTo(m_busThread.context(), [this, bus = &m_bus] {
        const QString note = finishBus(*bus);
        postTo(this, [this, note] { logsFinished(note); });
    });
}

void ProgramEnd::logsFinished(const QString& note)
{
    if (m_stage != Stage::FinishingLogs)
        return;
    if (!note.isEmpty()) {
        // Modal, with the windows still there: what the bus sent earlier
        // still finds them while the box stands.
        m_stage = Stage::TellingOperator;
        m_prompter.showMessage(m_title, note);
    }
    withdrawNotices();
}

void ProgramEnd::withdrawNotices()
{
    m_stage = Stage::WithdrawingNotices;
    DesktopNotifier* notifier = m_notices ? m_notices() : nullptr;
    if (!notifier) {
        finish();
        return;
    }
    // The bus has stopped: no alarm comes after this, and the notifier sends no more.
    notifier->withdrawAll();
    if (notifier->callsWaiting() == 0) {
        finish();
        return;
    }
    connect(notifier, &DesktopNotifier::settled, this, &ProgramEnd::finish, Qt::UniqueConnection);
    m_noticesWait.start();
}

void ProgramEnd::finish()
{
    if (m_stage != Stage::WithdrawingNotices)
        return;
    m_noticesWait.stop();
    m_stage = Stage::Ended;
    emit ended(0);
}

void ProgramEnd::finishWithoutWindows()
{
    TAVRIX_ON_OWN_THREAD(this);
    if (m_stage != Stage::Running)
        return; // the bus runs the step already posted before it ends
    m_stage = Stage::Ended;
    // Taken back without waiting for the desktop's answer: no event loop runs here.
    if (DesktopNotifier* notifier = m_notices ? m_notices() : nullptr)
        notifier->withdrawAll();
    QString note;
    m_busThread.runAndWait([&] { note = finishBus(m_bus); });
    if (!note.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(note));
}
