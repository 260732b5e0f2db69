// Lock of a node map.
#pragma once

#include <mutex>

namespace GenApi_3_4 {

class CLock {
public:
    void Lock()
    {
        m_Mutex.lock();
        ++m_Holds;
    }
    void Unlock()
    {
        --m_Holds;
        m_Mutex.unlock();
    }
    bool TryLock()
    {
        if (!m_Mutex.try_lock())
            return false;
        ++m_Holds;
        return true;
    }
    // BasicLockable spelling, for std::lock_guard and friends.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }
    // How many times the thread that holds the lock holds it (ask only while
    // holding it).
    int HoldCount() const { return m_Holds; }

private:
    std::recursive_mutex m_Mutex;
    int m_Holds = 0;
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
