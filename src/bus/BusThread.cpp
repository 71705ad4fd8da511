#include "BusThread.h"

#include <QMetaObject>

BusThread::BusThread(bool ownThread) : m_context(new QObject), m_ownThread(ownThread)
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
    if (isCurrent())
        step();
    else
        QMetaObject::invokeMethod(m_context, step, Qt::BlockingQueuedConnection);
}
