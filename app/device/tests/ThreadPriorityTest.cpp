// Time-critical threads: what a thread takes under each permission the host
// gives (checked in a child process that may give up CAP_SYS_NICE and set
// its limits), and threads it starts run as normal threads again.
#include "device/ThreadPriority.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

struct Outcome {
    int result = -1;     // QLV::ThreadPriority, or -1 when the limits could not be set
    int nice = 0;        // the time-critical thread's niceness
    int startNice = 0;   // the niceness threads start with
    int helper = -1;     // what a thread started by the time-critical one runs at
    int helperNice = 0;
};

int niceOfThisThread()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Gives up CAP_SYS_NICE: from here on only the limits permit.
bool dropSysNice()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    data[0].permitted &= ~(1u << CAP_SYS_NICE);
    data[0].inheritable &= ~(1u << CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
}

// In a child process with the given "rtprio" and "nice" limits, without
// CAP_SYS_NICE unless kept.
Outcome outcomeWith(bool keepSysNice, rlim_t rtprio, rlim_t niceLimit)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Outcome out;
        const rlimit rt{rtprio, rtprio};
        const rlimit nice{niceLimit, niceLimit};
        const bool limited =
            keepSysNice || (dropSysNice() && setrlimit(RLIMIT_RTPRIO, &rt) == 0 && setrlimit(RLIMIT_NICE, &nice) == 0);
        if (limited) {
            out.startNice = niceOfThisThread();
            std::thread([&] {
                out.result = static_cast<int>(QLV::makeCurrentThreadTimeCritical());
                out.nice = niceOfThisThread();
                std::thread([&] {
                    out.helper = static_cast<int>(QLV::currentThreadPriority());
                    out.helperNice = niceOfThisThread();
                }).join();
            }).join();
        }
        const ssize_t written = write(fds[1], &out, sizeof(out));
        _exit(written == static_cast<ssize_t>(sizeof(out)) ? 0 : 1);
    }
    close(fds[1]);
    Outcome out;
    const ssize_t got = child > 0 ? read(fds[0], &out, sizeof(out)) : -1;
    close(fds[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    if (got != static_cast<ssize_t>(sizeof(out))) {
        out.result = -2;
    }
    return out;
}

struct Case {
    const char* what;
    bool keepSysNice;
    rlim_t rtprio;
    rlim_t niceLimit;
    QLV::ThreadPriority expected; // with more than one processor
    int niceFloor;                // the niceness taken when raised: max(this, -10)
};

TEST(ThreadPriority, TakesWhatTheHostPermitsAndHelpersRunNormally)
{
    const bool manyProcessors = sysconf(_SC_NPROCESSORS_ONLN) >= 2;
    const Case cases[] = {
        {"nothing permitted", false, 0, 0, QLV::ThreadPriority::Unchanged, 0},
        {"niceness down to -5", false, 0, 25, QLV::ThreadPriority::Raised, -5},
        {"niceness down to -20", false, 0, 40, QLV::ThreadPriority::Raised, -10},
        {"real-time priority 1", false, 1, 0, QLV::ThreadPriority::RealTime, 0},
        {"CAP_SYS_NICE", true, 0, 0, QLV::ThreadPriority::RealTime, -20},
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = outcomeWith(c.keepSysNice, c.rtprio, c.niceLimit);
        ASSERT_NE(out.result, -2) << "the child process gave no answer";
        if (out.result == -1) {
            continue; // this host does not let a process take these limits
        }
        ++checked;
        QLV::ThreadPriority expected = c.expected;
        if (expected == QLV::ThreadPriority::RealTime && !manyProcessors) {
            expected = c.keepSysNice ? QLV::ThreadPriority::Raised : QLV::ThreadPriority::Unchanged;
        }
        if (expected == QLV::ThreadPriority::Raised && out.startNice <= std::max(c.niceFloor, -10)) {
            expected = out.startNice < 0 ? QLV::ThreadPriority::Raised : QLV::ThreadPriority::Unchanged;
        }
        EXPECT_EQ(out.result, static_cast<int>(expected));
        if (expected == QLV::ThreadPriority::Raised) {
            EXPECT_EQ(out.nice, std::min(out.startNice, std::max(c.niceFloor, -10)));
        } else {
            EXPECT_EQ(out.nice, out.startNice); // the niceness is left alone
        }
        EXPECT_EQ(out.helper, static_cast<int>(QLV::ThreadPriority::Unchanged));
        EXPECT_GE(out.helperNice, 0);
    }
    if (checked == 0) {
        GTEST_SKIP() << "this host lets a process take none of these permissions";
    }
}

} // namespace
