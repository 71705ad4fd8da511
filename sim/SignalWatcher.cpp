/*
 * Passes SIGINT, SIGTERM and SIGHUP to the Qt event loop. The handler writes the signal number as
 * one byte into a pipe, a notifier on the read end wakes the loop, and onPipeReadable emits
 * stopRequested with that number.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

// Static because the handler is a plain function with no object to reach.
int SignalWatcher::s_pipe[2] = {-1, -1};

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    if (::pipe(s_pipe) != 0)
        return;
    for (int fd : s_pipe)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onPipeReadable);

    struct sigaction action {};
    action.sa_handler = &SignalWatcher::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, SIG_DFL);
    for (int& fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Only async-signal-safe work here: one byte into the pipe.
void SignalWatcher::handleSignal(int signalNumber) {
    const char byte = static_cast<char>(signalNumber);
    const ssize_t ignored = ::write(s_pipe[1], &byte, 1);
    (void)ignored;
}

void SignalWatcher::onPipeReadable() {
    char byte = 0;
    if (::read(s_pipe[0], &byte, 1) == 1)
        emit stopRequested(byte);
}
