#pragma once

#include <QString>

#include <sys/types.h>

// Keeps a real-time thread from holding a core: the process's RLIMIT_RTTIME
// bounds how long a real-time thread may run without blocking. At the soft
// limit the kernel sends SIGXCPU, and the handler here puts every watched
// thread back to normal scheduling (the bus runs on, only without its
// priority); the hard limit, twice as long, ends the process should that
// fail. The bus thread blocks in its event loop every few milliseconds, so
// only a fault (a loop that never returns to it) comes near either limit.
class RealTimeGuard {
public:
    // RealtimeKit's default ceiling for RLIMIT_RTTIME, in microseconds.
    static constexpr qint64 hardLimitUs = 200000;
    static constexpr qint64 softLimitUs = hardLimitUs / 2;

    // Sets RLIMIT_RTTIME to at most `hardUs` (never above the limit already
    // in force) with the soft limit at half of it, and installs the SIGXCPU
    // handler. False, with the reason, when the limit cannot be set.
    static bool arm(qint64 hardUs, QString* error);
    // The soft limit in force, in microseconds (-1: none).
    static qint64 softLimit();

    // Watches thread `tid` (the kernel's thread id); a slot number, or -1
    // when every slot is taken.
    static int watch(pid_t tid);
    static void unwatch(int slot);
    // Whether the handler has put the slot's thread back to normal scheduling.
    static bool demoted(int slot);

    // Whether thread `tid` (0: the calling one) runs round-robin or FIFO.
    static bool isRealTime(pid_t tid);
    // Puts thread `tid` to normal scheduling, keeping its reset-on-fork flag
    // (an unprivileged thread may not clear it). Async-signal-safe.
    static bool makeOrdinary(pid_t tid);
};
