#pragma once

#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Waits, off the UI thread, until a written byte has really left the port:
// the driver reports its transmitter empty (tcdrain) and at least the byte's
// wire time has passed since the write. A pseudo-terminal reports every byte
// gone at once, so the wire-time floor is what keeps its timing true.
// Then it calls `done` on this thread; the caller posts it back to the UI.
class LineDrainWaiter {
public:
    using Clock = std::chrono::steady_clock;

    LineDrainWaiter();
    ~LineDrainWaiter();

    LineDrainWaiter(const LineDrainWaiter&) = delete;
    LineDrainWaiter& operator=(const LineDrainWaiter&) = delete;

    void waitForDrain(int fd, Clock::time_point notBefore, std::function<void()> done);
    // The kernel's id of the waiting thread (-1 where unknown): the send
    // event's timing is its wake-up.
    long threadId() const { return m_threadId; }

private:
    struct Job {
        int fd;
        Clock::time_point notBefore;
        std::function<void()> done;
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    long m_threadId = 0; // set before the constructor returns
    std::thread m_thread;
};
