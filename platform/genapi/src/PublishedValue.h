// Values read without the map's lock. A value that a read under the lock
// worked out from the map's kept state alone (cached register bytes, values
// kept in the map, kept answers that rest on no read past the caches) is
// published with the map's generation; a later read finds it while the map
// is still at that generation and the ports the work asked give the access
// modes they gave, and returns it without taking the lock, so that readers
// of one map do not wait for each other. Anything else (a read past the
// caches, a failed read taken as an answer, a read that ignores the caches or
// verifies, a read inside a step a caller makes with the map's lock, a
// change of the map's state since) goes through the lock as before.
//
// The publication is a sequence lock over atomics: written under the map's
// lock only (one writer at a time), read by any number of threads.
#pragma once

#include "Engine.h"
#include "RegisterCore.h"

#include <atomic>
#include <cstring>
#include <type_traits>

namespace GenApi_3_4 {
namespace detail {

inline bool NodeMapImpl::portsAsNoted(uint64_t ports) const
{
    for (uint64_t rest = ports; rest != 0; rest &= rest - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctzll(rest));
        if (i < 63) {
            if (!m_Ports[i]->targetAsNoted())
                return false;
            continue;
        }
        for (size_t k = 63; k < m_Ports.size(); ++k)
            if (!m_Ports[k]->targetAsNoted())
                return false;
    }
    return true;
}

// A value read under the map's lock (map lock held for its whole life): what
// it rests on, to tell whether it may be published.
class ValueWork {
public:
    explicit ValueWork(NodeMapImpl* map)
        : m_Map(map),
          m_Outermost(map->m_Lock.HoldCount() == 1),
          m_Generation(map->generation()),
          m_Unkept(map->m_Unkept),
          m_VolatileReads(map->m_VolatileReads),
          m_OuterPorts(map->m_PortsAsked)
    {
        map->m_PortsAsked = 0;
    }
    ~ValueWork()
    {
        // The ports this read asked, an outer work asked too.
        m_Map->m_PortsAsked |= m_OuterPorts;
    }
    ValueWork(const ValueWork&) = delete;
    ValueWork& operator=(const ValueWork&) = delete;

    // True when the value rests on the map's kept state alone: the state did
    // not change meanwhile, no register the map does not keep was read, and
    // nothing was taken as an answer that the next question works out again.
    // A read made while the lock is held around it (calls a caller makes one
    // step with the map's lock, a callback during a change) is not: the
    // state it sees may last only as long as that step, and other threads
    // must not see it.
    bool lasting() const
    {
        return m_Outermost && m_Map->generation() == m_Generation && m_Map->m_Unkept == m_Unkept &&
               m_Map->m_VolatileReads == m_VolatileReads;
    }
    uint64_t generation() const { return m_Generation; }
    // The ports whose targets' access modes the value rests on.
    uint64_t ports() const { return m_Map->m_PortsAsked; }

private:
    NodeMapImpl* m_Map;
    bool m_Outermost;
    uint64_t m_Generation;
    uint64_t m_Unkept;
    uint64_t m_VolatileReads;
    uint64_t m_OuterPorts;
};

// The last value published for a node.
class PublishedValue {
public:
    // The value, when one was published at the map's generation and the
    // ports it rests on give the access modes they gave then; asked without
    // the map's lock.
    template <class T>
    bool recall(const NodeMapImpl* map, T& out) const
    {
        const uint64_t generation = m_Generation.load(std::memory_order_acquire);
        if (generation == 0)
            return false;
        const uint64_t bits = m_Bits.load(std::memory_order_acquire);
        const uint64_t ports = m_Ports.load(std::memory_order_acquire);
        if (m_Generation.load(std::memory_order_relaxed) != generation)
            return false;  // published again meanwhile
        // The ports first, the generation last: a change the ports' answers
        // show (a new target, a new access mode) has moved the generation.
        if (ports != 0 && !map->portsAsNoted(ports))
            return false;
        if (map->m_Generation.load(std::memory_order_acquire) != generation)
            return false;
        out = fromBits<T>(bits);
        return true;
    }

    // Publishes v as what w worked out (map lock held).
    template <class T>
    void publish(const ValueWork& w, T v)
    {
        const uint64_t generation = w.generation();
        // The same state gives the same value: published once.
        if (m_Generation.load(std::memory_order_relaxed) == generation)
            return;
        m_Generation.store(0, std::memory_order_relaxed);
        // Release stores: a reader that finds one of them finds the 0 above.
        m_Bits.store(toBits(v), std::memory_order_release);
        m_Ports.store(w.ports(), std::memory_order_release);
        m_Generation.store(generation, std::memory_order_release);
    }

private:
    template <class T>
    static uint64_t toBits(T v)
    {
        static_assert(sizeof(T) <= sizeof(uint64_t) && std::is_trivially_copyable<T>::value, "a 64-bit value");
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        return bits;
    }
    template <class T>
    static T fromBits(uint64_t bits)
    {
        T v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    std::atomic<uint64_t> m_Generation{0};  // 0: none, or being published
    std::atomic<uint64_t> m_Bits{0};
    std::atomic<uint64_t> m_Ports{0};
};

} // namespace detail
} // namespace GenApi_3_4
