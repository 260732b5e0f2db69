// Waits for the events of one module on a thread of its own and hands every
// wait result to a callback.
#pragma once

#include "kyrAcquisition.h"
#include "kyrTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>

namespace KYR {

template <class T>
class EventFetcher {
public:
    // Called with every wait result and its record (null when the wait
    // failed); answering false ends the waiting.
    using Callback = std::function<bool(kyrErr, T*)>;

    // Registers the event; on success the waiting thread starts. When the
    // registration fails no thread runs and the callback is never called
    // (registrationResult() tells why).
    EventFetcher(kyrHandle module, kyrEventType type, Callback callback, uint64_t timeoutMs, kyrModuleLevel level,
                 kyrHandle device)
        : m_callback(std::move(callback)), m_timeoutMs(timeoutMs), m_device(device)
    {
        kyrHandle event = KYR_EMPTY_HANDLE;
        m_registration = kyrRegisterEvent(module, type, &event, level);
        if (m_registration != KYR_SUCCESS) {
            return;
        }
        m_event = event;
        // Set before the thread starts, so that a shutdown right after
        // construction is never overwritten by the thread.
        m_running = true;
        try {
            m_worker = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Without a thread nobody waits: give the event back.
            m_running = false;
            kyrUnregisterEvent(event);
            m_event = KYR_EMPTY_HANDLE;
            m_registration = KYR_ERR_RESOURCE_EXHAUSTED;
        }
    }

    ~EventFetcher() { shutdown(); }

    EventFetcher(const EventFetcher&) = delete;
    EventFetcher& operator=(const EventFetcher&) = delete;

    // Ends the waiting: kills a pending wait, joins the thread and
    // unregisters the event. Safe to call more than once.
    void shutdown()
    {
        m_running = false;
        const kyrHandle event = m_event.load();
        if (event != KYR_EMPTY_HANDLE) {
            kyrEventKill(event);
            if (m_worker.joinable()) {
                m_worker.join();
            }
            kyrUnregisterEvent(event);
            m_event = KYR_EMPTY_HANDLE;
        }
        m_callback = nullptr;
    }

    kyrErr registrationResult() const { return m_registration; }
    uint64_t received() const { return m_received.load(); }
    kyrHandle device() const { return m_device; }

private:
    void run()
    {
        m_received = 0;
        bool goOn = true;
        while (m_running && goOn && m_event.load() != KYR_EMPTY_HANDLE) {
            kyrEventData* record = nullptr;
            const kyrErr result = kyrWaitForEvent(m_event.load(), m_timeoutMs, &record);
            goOn = m_callback(result, result == KYR_SUCCESS ? reinterpret_cast<T*>(record) : nullptr);
            if (result == KYR_SUCCESS) {
                ++m_received;
                continue;
            }
            if (result == KYR_ERR_ABORTED || !m_running) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<kyrHandle> m_event{KYR_EMPTY_HANDLE};
    std::atomic<bool> m_running{false};
    std::thread m_worker;
    Callback m_callback;
    uint64_t m_timeoutMs;
    std::atomic<uint64_t> m_received{0};
    kyrHandle m_device;
    kyrErr m_registration = KYR_SUCCESS;
};

} // namespace KYR
