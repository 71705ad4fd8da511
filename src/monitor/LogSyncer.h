#pragma once

#include <QSet>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Puts written log files on the disk (fdatasync) on a thread of its own: a
// sync of many files takes a slow disk hundreds of milliseconds, which the
// bus and the windows must not wait for. The paths cross as copies under
// the lock; the worker owns nothing else.
class LogSyncer {
public:
    LogSyncer();
    ~LogSyncer();

    LogSyncer(const LogSyncer&) = delete;
    LogSyncer& operator=(const LogSyncer&) = delete;

    // Returns at once; the files are synced soon after, each once however
    // often it was named since.
    void sync(const QSet<QString>& paths);
    // Until every file handed over so far is synced.
    void waitUntilSynced();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QSet<QString> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_worker;
};
