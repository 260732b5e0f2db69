#pragma once
// Runs one call on several threads that are released at the same moment, the
// way client threads meet on an object that none of them has used yet.

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace gentltest {

// What `call` answered on each of `threads` threads.
template <class T>
std::vector<T> allAtOnce(int threads, const std::function<T()>& call)
{
    std::vector<T> got(static_cast<size_t>(threads));
    std::atomic<int> ready{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) {
                std::this_thread::yield();
            }
            got[static_cast<size_t>(t)] = call();
        });
    }
    for (auto& thread : running) {
        thread.join();
    }
    return got;
}

} // namespace gentltest
