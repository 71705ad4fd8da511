/*
 * Holds sixteen watched thread slots that the SIGXCPU handler scans. watch() claims a free slot
 * and unwatch() clears it. The handler sets a slot's demoted flag after moving its thread to
 * normal scheduling, and demoted() reports that flag. arm() sets RLIMIT_RTTIME and installs the
 * handler.
 */
#include "RealTimeGuard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Slot {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> demoted{false};
};

// Read by the signal handler: lock-free atomics only.
std::array<Slot, 16> watched;
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void onCpuLimit(int)
{
    // makeOrdinary() may set errno; the interrupted code gets its own value back.
    const int savedErrno = errno;
    for (Slot& slot : watched) {
        const pid_t tid = slot.tid.load();
        // A tid of 0 marks a free slot and is skipped.
        if (tid != 0 && RealTimeGuard::makeOrdinary(tid))
            slot.demoted.store(true);
    }
    errno = savedErrno;
}

} // namespace

bool RealTimeGuard::isRealTime(pid_t tid)
{
    const int policy = ::sched_getscheduler(tid);
    if (policy < 0)
        return false;
    // The reset-on-fork flag is masked off, since the policy comes back with it ORed in.
    return (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR || (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
}

bool RealTimeGuard::makeOrdinary(pid_t tid)
{
    sched_param param{};
    param.sched_priority = 0;
    return ::syscall(SYS_sched_setscheduler, tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0;
}

bool RealTimeGuard::arm(qint64 hardUs, QString* error)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // With the default 200000 us and a current maximum of 150000, hard becomes 150000 and soft
    // 75000; with no maximum, 200000 and 100000.
    rlim_t hard = rlim_t(hardUs);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < hard)
        hard = limit.rlim_max;
    const rlimit wanted{hard / 2, hard};
    if (::setrlimit(RLIMIT_RTTIME, &wanted) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onCpuLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXCPU, &action, nullptr);
    return true;
}

qint64 RealTimeGuard::softLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
}

int RealTimeGuard::watch(pid_t tid)
{
    for (int i = 0; i < int(watched.size()); ++i) {
        pid_t expected = 0;
        // Taking a slot only from 0 means two callers never claim the same one.
        if (watched[size_t(i)].tid.compare_exchange_strong(expected, tid)) {
            watched[size_t(i)].demoted.store(false);
            return i;
        }
    }
    return -1;
}

void RealTimeGuard::unwatch(int slot)
{
    // Out-of-range slots, including -1 from a full watch(), are ignored.
    if (slot < 0 || slot >= int(watched.size()))
        return;
    watched[size_t(slot)].tid.store(0);
    watched[size_t(slot)].demoted.store(false);
}

bool RealTimeGuard::demoted(int slot)
{
    return slot >= 0 && slot < int(watched.size()) && watched[size_t(slot)].demoted.load();
}
