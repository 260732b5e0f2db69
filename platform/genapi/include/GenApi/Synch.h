// Lock of a node map.
#pragma once

#include <mutex>

namespace GenApi_3_4 {

class CLock {
public:
    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }
    bool TryLock() { return m_Mutex.try_lock(); }
    // BasicLockable spelling, for std::lock_guard and friends.
    void lock() { m_Mutex.lock(); }
    void unlock() { m_Mutex.unlock(); }
    bool try_lock() { return m_Mutex.try_lock(); }

private:
    std::recursive_mutex m_Mutex;
};

class AutoLock {
public:
    explicit AutoLock(CLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
    ~AutoLock() { m_Lock.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    CLock& m_Lock;
};

} // namespace GenApi_3_4
