#include "BusThread.h"

#include <QMetaObject>

BusThread::BusThread(bool ownThread)
    : m_context(new QObject), m_ownThread(ownThread), m_owner(QThread::currentThread())
{
    if (!m_ownThread)
        return;
    m_thread.setObjectName(QStringLiteral("bus"));
    m_context->moveToThread(&m_thread);
    // Deleted on its own thread once the loop ends.
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

BusThread::~BusThread()
{
    if (!m_ownThread) {
        delete m_context;
        return;
    }
    m_thread.quit();
    m_thread.wait();
}

void BusThread::runAndWait(const std::function<void()>& step)
{
    if (isCurrent()) {
        step();
        return;
    }
    // Only the thread that made the bus waits for it, to build and tear it
    // down; the bus itself never waits for that thread, so this cannot lock.
    if (m_ownThread && QThread::currentThread() != m_owner)
        qFatal("BusThread::runAndWait called from a thread that does not own the bus");
    QMetaObject::invokeMethod(m_context, step, Qt::BlockingQueuedConnection);
}
