#include "BusTap.h"

#include "BusRowKeeper.h"
#include "BusRowReader.h"
#include "link/ThreadCheck.h"

#include <QAbstractEventDispatcher>

BusTap::BusTap(int capacity, QObject* parent)
    : QObject(parent), m_startTime(QDateTime::currentDateTime()), m_batchTimer(this),
      m_keeper(new BusRowKeeper(capacity))
{
    qRegisterMetaType<BusRows>("BusRows");
    m_clock.start();
    m_batchTimer.setInterval(batchIntervalMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &BusTap::handOver);

    m_keeperThread.setObjectName(QStringLiteral("bus monitor"));
    m_keeper->moveToThread(&m_keeperThread);
    // Straight from the keeper's thread: the rows never pass through the bus
    // thread, which would otherwise count every one of them in and out.
    connect(m_keeper, &BusRowKeeper::rowsAdded, this, &BusTap::rowsAdded, Qt::DirectConnection);
    // At the bus's own priority: it needs a hundredth of a percent of a core at
    // the line rate, and a window asking for the ring may wait for its cut.
    m_keeperThread.start();
}

BusTap::~BusTap()
{
    // Tapes still on their way are let go with the keeper.
    m_keeperThread.quit();
    m_keeperThread.wait();
    delete m_keeper;
}

void BusTap::watchPasses()
{
    // Tapped from another thread than before (the tap was moved): watch that thread's loop.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == m_dispatcher)
        return;
    if (m_dispatcher)
        m_dispatcher->disconnect(this);
    m_dispatcher = dispatcher;
    if (!dispatcher)
        return; // no event loop: every event reads the clock
    const auto newPass = [this] { m_newPass = true; };
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, newPass);
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, newPass);
}

void BusTap::stamp()
{
    TAVRIX_ON_OWN_THREAD(this);
    watchPasses();
    m_newPass = !m_dispatcher;
    m_passMs = double(m_clock.nsecsElapsed()) / 1e6;
    m_lastEventMs = m_passMs;
    if (!m_batchTimer.isActive())
        m_batchTimer.start();
}

void BusTap::mark(bool toTerminal)
{
    if (m_newPass)
        stamp();
    m_toTerminal = toTerminal;
    m_recorder.mark(m_passMs, toTerminal);
}

void BusTap::frameSent(const QByteArray& bytes)
{
    TAVRIX_ON_OWN_THREAD(this);
    // A frame takes the time of the mark before it.
    if (m_newPass)
        mark(m_toTerminal);
    m_recorder.frame(bytes);
}

void BusTap::handOver()
{
    TAVRIX_ON_OWN_THREAD(this);
    const double nowMs = double(m_clock.nsecsElapsed()) / 1e6;
    // Empty tapes carry the time on until the keeper has closed even a frame
    // that never ended; then the timer rests until the bus speaks again.
    if (m_recorder.isEmpty() &&
        nowMs - m_lastEventMs > BusRowReader::frameQuietMs + batchIntervalMs)
        m_batchTimer.stop();
    m_keeper->hand(m_recorder.take(nowMs));
    // The next byte or frame starts a mark of its own, with the time.
    m_newPass = true;
}

BusRows BusTap::snapshot() const
{
    return m_keeper->snapshot();
}

qint64 BusTap::dropped() const
{
    return m_keeper->dropped();
}

qint64 BusTap::clear()
{
    return m_keeper->clear();
}
