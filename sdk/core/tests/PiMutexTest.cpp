// Locks with priority inheritance: a normal thread that holds one while busy
// real-time work has the processor still gets to let go when a real-time
// thread waits for it (every thread runs on one processor; needs real-time
// permission), the recursive kind may be taken again by its holder, and the
// condition hands a value over.
#include "core/PiMutex.h"
#include "PriorityInheritance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(PiMutex, HolderRunsAtThePriorityOfItsRealTimeWaiter)
{
    if (!pitest::canRun()) {
        GTEST_SKIP() << "needs real-time threads and a second processor";
    }
    EXPECT_TRUE(pitest::waiterOvertakesBusyWork<KYR::PiMutex>());
    EXPECT_TRUE(pitest::waiterOvertakesBusyWork<KYR::PiRecursiveMutex>());
}

TEST(PiMutex, RecursiveKindIsTakenAgainByItsHolderAndExcludesOthers)
{
    KYR::PiRecursiveMutex m;
    std::lock_guard<KYR::PiRecursiveMutex> outer(m);
    {
        std::lock_guard<KYR::PiRecursiveMutex> inner(m);
        bool other = true;
        std::thread([&] { other = m.try_lock(); }).join();
        EXPECT_FALSE(other);
    }
    bool other = true;
    std::thread([&] { other = m.try_lock(); }).join();
    EXPECT_FALSE(other); // still held once
}

TEST(PiMutex, ConditionHandsAValueOver)
{
    KYR::PiMutex m;
    KYR::PiCondition ready;
    int value = 0;
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<KYR::PiMutex> lock(m);
        value = 42;
        ready.notify_one();
    });
    {
        std::unique_lock<KYR::PiMutex> lock(m);
        ready.wait(lock, [&] { return value != 0; });
        EXPECT_EQ(value, 42);
    }
    producer.join();
}

} // namespace
