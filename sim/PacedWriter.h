#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <time.h>

class TraceLog;

// Writes the units' answers to the line from a thread of its own, so the
// turnaround pause and the byte pacing never hold up reading the master.
// Answers go out in order; each starts no earlier than the turnaround after it
// was handed over, and no earlier than the end of the one before.
class PacedWriter {
public:
    PacedWriter(int fd, bool paced, qint64 turnaroundUs, TraceLog& trace);
    ~PacedWriter();
    PacedWriter(const PacedWriter&) = delete;
    PacedWriter& operator=(const PacedWriter&) = delete;

    // traceText is written to the trace, timed, as the first byte goes out.
    void send(const QByteArray& bytes, const QByteArray& traceText);
    void stop();

    // 10 bits (start, 8 data, stop) at 19200 baud.
    static constexpr long ByteTimeNs = 520833;

private:
    struct Job {
        QByteArray bytes;
        QByteArray traceText;
        timespec due;
    };

    void run();
    void writeJob(const Job& job);
    bool writeAll(const char* data, size_t size);

    int m_fd;
    bool m_paced;
    qint64 m_turnaroundUs;
    TraceLog& m_trace;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
