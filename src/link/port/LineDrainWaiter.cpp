/*
 * Runs one worker thread that takes drain jobs in order from a locked queue, blocks in tcdrain and
 * then until the job's floor time, and calls the job's callback there. The constructor waits until
 * the thread has stored its id; the destructor sets the stop flag and joins, dropping any jobs
 * still queued.
 */
#include "LineDrainWaiter.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

LineDrainWaiter::LineDrainWaiter()
{
    m_thread = std::thread([this] {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
#ifdef Q_OS_LINUX
            m_threadId = long(::gettid());
#else
            m_threadId = -1;
#endif
        }
        m_wake.notify_all();
        run();
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    // The thread always stores a nonzero value (its id, or -1), so this wait always ends.
    m_wake.wait(lock, [this] { return m_threadId != 0; });
}

LineDrainWaiter::~LineDrainWaiter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LineDrainWaiter::waitForDrain(int fd, Clock::time_point notBefore, std::function<void()> done)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(Job{fd, notBefore, std::move(done)});
    }
    m_wake.notify_one();
}

void LineDrainWaiter::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
#ifdef Q_OS_UNIX
        ::tcdrain(job.fd); // a closed descriptor fails at once; the caller drops stale events
#endif
        // Returns at once when notBefore has already passed, so a slow tcdrain adds no further
        // delay.
        std::this_thread::sleep_until(job.notBefore);
        // Called without the lock held, so the callback may queue another job without deadlock.
        job.done();
    }
}
