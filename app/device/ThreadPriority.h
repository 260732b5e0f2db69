// Time-critical threads on Linux.
//
// Qt's thread priorities only act within a thread's scheduling policy, and
// the normal policy has a single priority: a QThread started with
// TimeCriticalPriority runs like any other thread. A thread that must hand
// buffers back to the camera in time calls makeCurrentThreadTimeCritical()
// itself: it takes the round-robin real-time policy at its lowest priority,
// ahead of every normal thread (drawing, converting, other programs); where
// that is not permitted (no CAP_SYS_NICE and an "rtprio" limit of 0) or the
// machine has a single processor, it takes the lowest niceness down to -10
// that the process may take (its "nice" limit); where neither is permitted
// it stays as it is. Threads it starts later begin as normal threads again.
#pragma once

namespace QLV {

enum class ThreadPriority {
    RealTime, // round-robin real-time policy
    Raised,   // normal policy, a lower niceness
    Unchanged,
};

ThreadPriority makeCurrentThreadTimeCritical();

// The calling thread's scheduling as it stands, for tests and logs.
ThreadPriority currentThreadPriority();

} // namespace QLV
