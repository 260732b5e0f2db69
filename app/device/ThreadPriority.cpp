/*
 * Raises the scheduling of the calling thread in steps and reports which step took effect. Each
 * attempt returns false when the system refuses it, and the next weaker one is then tried. The
 * only state shared between threads is the flag that limits logging to one message per process.
 */
#include "device/ThreadPriority.h"

#include "core/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QLV {

namespace {

constexpr int kRaisedNiceness = -10;

// On Linux, niceness belongs to the single thread, so its kernel id is what getpriority and
// setpriority need here.
id_t currentThreadId()
{
    return static_cast<id_t>(syscall(SYS_gettid));
}

// The lowest niceness the "nice" limit lets this process take: 20 - limit.
int lowestPermittedNiceness()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return -20;
    }
    // Capping at 40 keeps the result at -20 or above; a limit of 25, for example, gives -5.
    const auto cur = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
    return 20 - cur;
}

bool tryRealTime()
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
        return false; // a busy real-time thread would starve the whole program
    }
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    // Pid 0 means the calling thread.
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

bool tryNiceness()
{
    // -1 is also a valid niceness, so only errno, cleared beforehand, tells a failure apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, currentThreadId());
    if (errno != 0) {
        return false;
    }
    if (current > kRaisedNiceness && setpriority(PRIO_PROCESS, currentThreadId(), kRaisedNiceness) != 0) {
        // With -10 refused, a limit of 25 gives max(-10, -5) = -5; a target that would not improve
        // on the current niceness counts as failure.
        const int target = std::max(kRaisedNiceness, lowestPermittedNiceness());
        if (target >= current || setpriority(PRIO_PROCESS, currentThreadId(), target) != 0) {
            return false;
        }
    }
    // Threads this one starts take the normal niceness again.
    sched_param param{};
    // The niceness set above survives this call, whose failure is ignored.
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
    return true;
}

void logOnce(ThreadPriority result)
{
    static std::atomic<bool> logged{false};
    // The exchange lets exactly one caller through, even when several threads arrive together;
    // later results go unlogged.
    if (logged.exchange(true)) {
        return;
    }
    switch (result) {
    case ThreadPriority::RealTime:
        KLOG_INFO << "Acquisition threads run at real-time priority (round robin).";
        break;
    case ThreadPriority::Raised:
        KLOG_INFO << "Acquisition threads run at a raised priority (niceness "
                  << getpriority(PRIO_PROCESS, currentThreadId()) << "); real-time priority is not permitted.";
        break;
    case ThreadPriority::Unchanged:
        KLOG_INFO << "Acquisition threads run at normal priority: raising it is not permitted. On a busy processor, "
                     "frames may be lost; grant the program CAP_SYS_NICE or an \"rtprio\" limit to prevent this.";
        break;
    }
}

} // namespace

ThreadPriority currentThreadPriority()
{
    // The kernel reports the reset flag within the policy, so it is masked out before comparing.
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_RR || policy == SCHED_FIFO) {
        return ThreadPriority::RealTime;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, currentThreadId());
    return errno == 0 && nice < 0 ? ThreadPriority::Raised : ThreadPriority::Unchanged;
}

ThreadPriority makeCurrentThreadTimeCritical()
{
    ThreadPriority result = currentThreadPriority();
    if (result == ThreadPriority::RealTime) {
        // Started so (by chrt, say): kept as it is.
    } else if (tryRealTime()) {
        result = ThreadPriority::RealTime;
    } else if (tryNiceness()) {
        result = ThreadPriority::Raised;
    } else {
        result = ThreadPriority::Unchanged;
    }
    logOnce(result);
    return result;
}

} // namespace QLV
