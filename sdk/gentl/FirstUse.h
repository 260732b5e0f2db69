#pragma once
// A shared object that a module makes on first use and then hands to every
// thread that asks for it.

#include "gentl/LookupEpoch.h"

#include <memory>
#include <mutex>
#include <utility>

namespace GenTLCpp {

template <class T>
class FirstUse {
public:
    FirstUse() = default;
    FirstUse(const FirstUse&) = delete;
    FirstUse& operator=(const FirstUse&) = delete;

    // The object held; when there is none, the one `make()` returns, which is
    // then held. Only one thread makes it: the others wait and get the same
    // object. When `make()` throws or returns nothing, nothing is held, so
    // the next call tries again.
    template <class Make>
    std::shared_ptr<T> get(Make&& make)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!object_) {
            object_ = make();
        }
        return object_;
    }

    // The object held, or empty; never makes one.
    std::shared_ptr<T> held()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return object_;
    }

    // Holds `object` from now on and hands back the one it replaces, so that
    // the caller lets that go without the lock held. Threads that already
    // have the old object keep it alive for as long as they use it.
    // Lookups that remember what they found through it look again.
    std::shared_ptr<T> exchange(std::shared_ptr<T> object)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            std::swap(object_, object);
        }
        LookupEpoch::advance();
        return object;
    }

private:
    // Held while the object is made, so that `make` runs once at a time.
    std::mutex mutex_;
    std::shared_ptr<T> object_;
};

} // namespace GenTLCpp
