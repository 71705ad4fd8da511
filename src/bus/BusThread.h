#pragma once

#include <QObject>
#include <QThread>

#include <functional>

// The thread the bus runs on, with its own event loop: the pump, the poll
// cycle, the parsers and the logs live there, so no window can hold up the
// wire. Started on construction, stopped (after the events already posted
// to it) on destruction.
class BusThread {
public:
    // `ownThread` false runs the bus on the calling thread (the wire benchmark's former design).
    explicit BusThread(bool ownThread = true);
    ~BusThread();

    QThread* thread() { return m_context->thread(); }
    bool isCurrent() const { return QThread::currentThread() == m_context->thread(); }
    // An object of the bus thread, for posting calls to it.
    QObject* context() const { return m_context; }

    // Runs `step` on the bus thread and returns when it is done. Only for
    // building and tearing down the bus: a running window never waits for it.
    void runAndWait(const std::function<void()>& step);

private:
    QThread m_thread;
    QObject* m_context; // lives on the bus thread: calls posted to it run there
    const bool m_ownThread;
    QThread* const m_owner; // the thread that built the bus and alone may wait for it
};
