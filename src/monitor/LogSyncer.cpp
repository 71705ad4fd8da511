/*
 * Hands paths to one worker thread. sync() merges them into the pending set and wakes the worker;
 * run() takes the whole set, calls fdatasync on each file with the lock released, then reports
 * idle. waitUntilSynced() waits for an empty set and a worker that is not busy.
 */
#include "LogSyncer.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

LogSyncer::LogSyncer() : m_worker([this] { run(); }) {}

LogSyncer::~LogSyncer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void LogSyncer::sync(const QSet<QString>& paths)
{
    if (paths.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.unite(paths);
    }
    m_wake.notify_one();
}

void LogSyncer::waitUntilSynced()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending.isEmpty() && !m_busy; });
}

void LogSyncer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.isEmpty(); });
        // Stop ends the loop only once nothing is pending, so every path handed over before
        // destruction is still synced.
        if (m_pending.isEmpty() && m_stop)
            return;
        const QSet<QString> paths = std::move(m_pending);
        m_pending.clear();
        m_busy = true;
        lock.unlock();
        for (const QString& path : paths) {
            QFile file(path);
#ifdef Q_OS_UNIX
            if (file.open(QIODevice::ReadOnly))
                ::fdatasync(file.handle());
#endif
        }
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}
