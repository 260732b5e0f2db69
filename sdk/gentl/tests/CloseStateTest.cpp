// A module's close state between the closing thread and the others: who
// gets through a port once a close is claimed, and what the close and a
// second close wait for.

#include "gentl/CloseState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace GenTLCpp;

namespace {

bool entersFromAnotherThread(CloseState& state)
{
    return std::async(std::launch::async, [&state] {
               const bool entered = state.enterCall();
               if (entered) {
                   state.leaveCall();
               }
               return entered;
           })
        .get();
}

} // namespace

// Before a claim every thread's port calls go through; from the claim on
// only the closing thread's own do (its steps before the producer's close),
// whether or not the close has ended.
TEST(CloseState, OnceClaimedOnlyTheClosingThreadsCallsGoThrough)
{
    struct Case {
        const char* state;
        bool claim;
        bool end;
        bool others;
    };
    for (const Case& c : {Case{"open", false, false, true}, Case{"closing", true, false, false},
                          Case{"closed", true, true, false}}) {
        SCOPED_TRACE(c.state);
        CloseState state;
        if (c.claim) {
            ASSERT_TRUE(state.claim());
            EXPECT_FALSE(state.claim()) << "a second claim";
        }
        if (c.end) {
            state.markClosed();
        }
        ASSERT_TRUE(state.enterCall()) << "this thread's call";
        state.leaveCall();
        EXPECT_EQ(c.others, entersFromAnotherThread(state));
    }
}

// The closing thread's wait for the calls under way ends only once the last
// of them has left, and a second close's wait only once the close has ended;
// the closing thread itself never waits for its own close.
TEST(CloseState, TheWaitsEndWithTheCallsAndWithTheClose)
{
    CloseState state;
    ASSERT_TRUE(state.enterCall());
    std::atomic<bool> drained{false};
    std::promise<void> claimed;
    std::thread closer([&] {
        ASSERT_TRUE(state.claim());
        state.waitUntilClosed(); // its own close: no wait
        claimed.set_value();
        state.waitForCalls();
        drained = true;
    });
    claimed.get_future().wait();
    EXPECT_FALSE(drained.load()) << "the close went on while a call was under way";
    std::atomic<bool> secondEnded{false};
    std::thread second([&] {
        state.waitUntilClosed();
        secondEnded = true;
    });
    state.leaveCall();
    closer.join();
    EXPECT_TRUE(drained.load());
    EXPECT_FALSE(secondEnded.load()) << "the second close returned before the close had ended";
    state.markClosed();
    second.join();
    EXPECT_TRUE(secondEnded.load());
}
