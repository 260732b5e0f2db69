// Answers kept while they hold: worked out from the map's state (values,
// kept register bytes, imposed access modes, connections, the access modes
// the ports' targets gave), and from reads the map does not keep, they hold
// while that state stays as it was and the same bytes are read again. An
// answer that rests on a failed read, or on a question that stood in for
// one asked again while it was being worked out, is not kept.
#pragma once

#include "Engine.h"

#include <memory>

namespace GenApi_3_4 {
namespace detail {

// The working out of an answer that may be kept (map lock held).
class AnswerWork {
public:
    explicit AnswerWork(NodeMapImpl* map)
        : m_Map(map), m_Generation(map->m_Generation), m_Unkept(map->m_Unkept), m_From(map->m_Witnessed.size())
    {
        ++map->m_Working;
    }
    ~AnswerWork()
    {
        if (--m_Map->m_Working == 0) {
            m_Map->m_Witnessed.clear();
            m_Map->m_WitnessedBytes = 0;
        }
    }
    AnswerWork(const AnswerWork&) = delete;
    AnswerWork& operator=(const AnswerWork&) = delete;

    // True when the answer, worked out by the access question of depth
    // frame or inside it, can be kept: the map's state did not change
    // meanwhile, no failed read was taken as an answer, and no question it
    // rests on stood in for one asked again (but the one of depth frame).
    bool lasting(int frame) const
    {
        return m_Map->m_Generation == m_Generation && m_Map->m_Unkept == m_Unkept && m_Map->m_ProvisionalFrom >= frame;
    }
    uint64_t generation() const { return m_Generation; }
    // The reads the map does not keep that the answer rests on (null: none).
    std::shared_ptr<const NodeMapImpl::Witnesses> witnesses() const
    {
        const NodeMapImpl::Witnesses& all = m_Map->m_Witnessed;
        if (all.size() == m_From)
            return nullptr;
        return std::make_shared<const NodeMapImpl::Witnesses>(all.begin() + static_cast<std::ptrdiff_t>(m_From),
                                                              all.end());
    }

private:
    NodeMapImpl* m_Map;
    uint64_t m_Generation;
    uint64_t m_Unkept;
    size_t m_From;
};

// An answer with what it was worked out from.
template <class T>
struct KeptAnswer {
    T value{};
    uint64_t generation = 0;  // 0: none
    std::shared_ptr<const NodeMapImpl::Witnesses> witnesses;

    // True, with the answer, when it holds now.
    bool recall(NodeMapImpl* map, T& out) const
    {
        if (map->currentGeneration() != generation || (witnesses && !map->stillRead(*witnesses)))
            return false;
        out = value;
        return true;
    }
    // Keeps the answer that w worked out, with the reads it rests on
    // (shared by every answer of the same work).
    void keep(const AnswerWork& w, T v, const std::shared_ptr<const NodeMapImpl::Witnesses>& reads)
    {
        value = v;
        generation = w.generation();
        witnesses = reads;
    }
};

} // namespace detail
} // namespace GenApi_3_4
