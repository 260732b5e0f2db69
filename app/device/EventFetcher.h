// One SDK event of one module, fetched on a thread of its own: every wait's
// result (events and errors alike) goes to a handler until the handler
// returns false, the event is killed or the fetcher is stopped.
#pragma once

#include "kyrAcquisition.h"
#include "kyrTypes.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <functional>
#include <thread>
#include <utility>

template <typename T>
class EventFetcher {
public:
    using Handler = std::function<bool(KYR::kyrErr, T*)>;

    EventFetcher(KYR::kyrHandle handle, KYR::kyrEventType type, Handler handler, unsigned long timeoutMs,
                 KYR::kyrModuleLevel level, KYR::kyrHandle ownerHandle)
        : m_handler(std::move(handler)), m_timeoutMs(timeoutMs), m_ownerHandle(ownerHandle), m_type(type)
    {
        KYR::kyrHandle event = KYR::KYR_EMPTY_HANDLE;
        if (KYR::kyrRegisterEvent(handle, type, &event, level) != KYR::KYR_SUCCESS || event == KYR::KYR_EMPTY_HANDLE) {
            return; // inert: no event, no thread
        }
        m_event.store(event);
        // Running from the start, so that a stop that comes before the
        // thread runs is never overwritten by it.
        m_running.store(true);
        try {
            m_thread = std::thread(&EventFetcher::loop, this);
        } catch (...) {
            m_running.store(false);
            KYR::kyrUnregisterEvent(event);
            m_event.store(KYR::KYR_EMPTY_HANDLE);
            throw;
        }
    }

    ~EventFetcher() { stop(); }

    EventFetcher(const EventFetcher&) = delete;
    EventFetcher& operator=(const EventFetcher&) = delete;

    // Kills the event so that a blocked wait returns, joins the thread and
    // unregisters the event. A second call does nothing.
    void stop()
    {
        m_running.store(false);
        const KYR::kyrHandle event = m_event.load();
        if (event == KYR::KYR_EMPTY_HANDLE) {
            return;
        }
        KYR::kyrEventKill(event);
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) {
                m_thread.detach(); // stopped from its own handler: it ends by itself
            } else {
                m_thread.join();
            }
        }
        KYR::kyrUnregisterEvent(event);
        m_event.store(KYR::KYR_EMPTY_HANDLE);
    }

    bool isRegistered() const { return m_event.load() != KYR::KYR_EMPTY_HANDLE; }
    bool isRunning() const { return m_running.load(); }
    KYR::kyrHandle ownerHandle() const { return m_ownerHandle; }
    KYR::kyrEventType eventType() const { return m_type; }

private:
    void loop()
    {
        bool goOn = true;
        while (m_running.load() && goOn) {
            const KYR::kyrHandle event = m_event.load();
            if (event == KYR::KYR_EMPTY_HANDLE) {
                break;
            }
            T* data = nullptr;
            const KYR::kyrErr err =
                KYR::kyrWaitForEvent(event, m_timeoutMs, reinterpret_cast<KYR::kyrEventData**>(&data));
            goOn = m_handler(err, data);
            if (err == KYR::KYR_SUCCESS) {
                continue;
            }
            if (err == KYR::KYR_ERR_ABORTED || !m_running.load()) {
                break;
            }
            timespec pause{0, 1000000};
            while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
    }

    std::atomic<KYR::kyrHandle> m_event{KYR::KYR_EMPTY_HANDLE};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    Handler m_handler;
    unsigned long m_timeoutMs;
    KYR::kyrHandle m_ownerHandle;
    KYR::kyrEventType m_type;
};
