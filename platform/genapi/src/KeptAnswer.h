// Answers kept while they hold: worked out from the map's state (values,
// kept register bytes, imposed access modes, connections), from the access
// modes of the ports' targets that the work asked for, and from what it used
// of values read past the map's caches (a switch's truth, an index's value),
// they hold while that state stays as it was, those ports give the same
// access modes and those values mean the same. A register whose bytes change
// while their meaning stays (a counter that stays non-zero) keeps the
// answers above it. An answer that rests on a failed read, on a read past
// the caches whose meaning no answer noted, or on a question that stood in
// for one asked again while it was being worked out, is not kept.
#pragma once

#include "Engine.h"
#include "RegisterCore.h"

#include <memory>

namespace GenApi_3_4 {
namespace detail {

inline void NodeMapImpl::askPorts(uint64_t ports)
{
    for (uint64_t rest = ports; rest != 0; rest &= rest - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctzll(rest));
        if (i < 63) {
            m_Ports[i]->targetAccess();
            continue;
        }
        for (size_t k = 63; k < m_Ports.size(); ++k)
            m_Ports[k]->targetAccess();
    }
}

// The working out of an answer that may be kept (map lock held).
class AnswerWork {
public:
    explicit AnswerWork(NodeMapImpl* map)
        : m_Map(map),
          m_Generation(map->generation()),
          m_Unkept(map->m_Unkept),
          m_OuterPorts(map->m_PortsAsked),
          m_OuterFrom(map->m_MeantFrom),
          m_OuterNoting(map->m_Noting)
    {
        ++map->m_Working;
        map->m_PortsAsked = 0;
        map->m_MeantFrom = map->m_Meant.size();
        // A value read for a meaning of an outer answer that asks this
        // question: the reads of this one are this one's own.
        map->m_Noting = 0;
    }
    ~AnswerWork()
    {
        // What this answer rests on, the outer ones rest on too.
        m_Map->m_PortsAsked |= m_OuterPorts;
        m_Map->m_MeantFrom = m_OuterFrom;
        m_Map->m_Noting = m_OuterNoting;
        if (--m_Map->m_Working == 0)
            m_Map->m_Meant.clear();
    }
    AnswerWork(const AnswerWork&) = delete;
    AnswerWork& operator=(const AnswerWork&) = delete;

    // True when the answer, worked out by the access question of depth
    // frame or inside it, can be kept: the map's state did not change
    // meanwhile, nothing it rests on is unkept, and no question it rests on
    // stood in for one asked again (but the one of depth frame).
    bool lasting(int frame) const
    {
        return m_Map->generation() == m_Generation && m_Map->m_Unkept == m_Unkept && m_Map->m_ProvisionalFrom >= frame;
    }
    uint64_t generation() const { return m_Generation; }
    NodeMapImpl* map() const { return m_Map; }
    uint64_t ports() const { return m_Map->m_PortsAsked; }
    // The meanings the answer rests on (null: none).
    std::shared_ptr<const NodeMapImpl::Meanings> meanings() const
    {
        const NodeMapImpl::Meanings& all = m_Map->m_Meant;
        const size_t from = m_Map->m_MeantFrom;
        if (all.size() == from)
            return nullptr;
        return std::make_shared<const NodeMapImpl::Meanings>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                             all.end());
    }

private:
    NodeMapImpl* m_Map;
    uint64_t m_Generation;
    uint64_t m_Unkept;
    uint64_t m_OuterPorts;
    size_t m_OuterFrom;
    int m_OuterNoting;
};

// An answer with what it was worked out from.
template <class T>
struct KeptAnswer {
    T value{};
    uint64_t generation = 0;  // 0: none
    uint64_t ports = 0;
    PortNode* port = nullptr;  // the one port of ports, when it is one
    std::shared_ptr<const NodeMapImpl::Meanings> meanings;

    // True, with the answer, when it holds now; the answers being worked
    // out then rest on what it rests on.
    bool recall(NodeMapImpl* map, T& out) const
    {
        if (map->generation() != generation)
            return false;
        if (ports != 0) {
            // A port whose target gives another access mode changes the state.
            if (port)
                port->targetAccess();
            else
                map->askPorts(ports);
            if (map->generation() != generation)
                return false;
        }
        if (meanings && !map->stillMeant(*meanings))
            return false;
        out = value;
        return true;
    }
    // Keeps the answer that w worked out, with the meanings it rests on
    // (shared by every answer of the same work).
    void keep(const AnswerWork& w, T v, const std::shared_ptr<const NodeMapImpl::Meanings>& rests)
    {
        value = v;
        generation = w.generation();
        ports = w.ports();
        port = nullptr;
        const uint64_t last = uint64_t(1) << 63;  // stands for every port from the 63rd on
        if (ports != 0 && (ports & (ports - 1)) == 0 && ports != last)
            port = w.map()->m_Ports[static_cast<size_t>(__builtin_ctzll(ports))];
        meanings = rests;
    }
};

} // namespace detail
} // namespace GenApi_3_4
