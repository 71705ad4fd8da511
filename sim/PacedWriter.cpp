#include "PacedWriter.h"

#include "TraceLog.h"

#include <cerrno>

#include <unistd.h>

namespace {

timespec addNs(timespec t, long long ns) {
    ns += t.tv_nsec;
    t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

timespec monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

void sleepUntil(const timespec& when) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

} // namespace

PacedWriter::PacedWriter(int fd, bool paced, qint64 turnaroundUs, TraceLog& trace)
    : m_fd(fd), m_paced(paced), m_turnaroundUs(turnaroundUs), m_trace(trace),
      m_thread(&PacedWriter::run, this) {}

PacedWriter::~PacedWriter() {
    stop();
}

void PacedWriter::send(const QByteArray& bytes, const QByteArray& traceText) {
    const timespec due = addNs(monotonicNow(), m_turnaroundUs * 1000);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(Job{bytes, traceText, due});
    }
    m_wake.notify_one();
}

void PacedWriter::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void PacedWriter::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        writeJob(job);
    }
}

// Paced bytes leave one byte time apart, counted from the first, so a late
// wake-up does not stretch the whole answer.
void PacedWriter::writeJob(const Job& job) {
    sleepUntil(job.due);
    m_trace.write(job.traceText);
    if (!m_paced) {
        if (!writeAll(job.bytes.constData(), size_t(job.bytes.size())))
            m_trace.write("TX line full, answer cut short");
        return;
    }
    const timespec start = monotonicNow();
    for (int i = 0; i < job.bytes.size(); ++i) {
        sleepUntil(addNs(start, static_cast<long long>(i) * ByteTimeNs));
        if (!writeAll(job.bytes.constData() + i, 1)) {
            m_trace.write("TX line full, answer cut short");
            return;
        }
    }
    // The last byte is on the wire for one more byte time.
    sleepUntil(addNs(start, static_cast<long long>(job.bytes.size()) * ByteTimeNs));
}

// The master is non-blocking: when nobody reads the terminal its buffer fills,
// and the rest of the answer is dropped rather than the simulator stalling.
bool PacedWriter::writeAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
