// Compiled with the baseline engine's headers and namespaces (CMakeLists.txt).
#include "BaselineQuestions.h"

#include <GenApi/GenApi.h>

#include <cstring>
#include <stdexcept>

namespace genapibench {

namespace {

class ZeroPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // Zero bytes decode to 0 in either byte order, so a <pIsImplemented> register behind this port
    // reads 0 and its feature answers NI.
    void Read(void* b, int64_t, int64_t l) override { std::memset(b, 0, static_cast<size_t>(l)); }
    void Write(const void*, int64_t, int64_t) override {}
};

} // namespace

// Members are destroyed in reverse order, so the map goes before the port it was connected to.
struct BaselineQuestions::Map {
    ZeroPort port;
    std::unique_ptr<GenApi::INodeMap> map;
    GenApi::INode* node = nullptr;
};

BaselineQuestions::BaselineQuestions(const std::string& description, const std::string& node) : m_Map(new Map)
{
    GenApi::CNodeMapFactory factory(description, GenApi::CacheUsage_Ignore);
    m_Map->map.reset(factory.CreateNodeMap());
    // A null map fails the first test, so Connect is not called on it.
    if (!m_Map->map || !m_Map->map->Connect(&m_Map->port, "Device"))
        throw std::runtime_error("the baseline engine does not connect the description");
    m_Map->node = m_Map->map->GetNode(node.c_str());
    if (!m_Map->node)
        throw std::runtime_error("the baseline engine has no node " + node);
}

// Defined here because unique_ptr can delete Map only where the type is complete.
BaselineQuestions::~BaselineQuestions() = default;

int BaselineQuestions::ask() { return static_cast<int>(m_Map->node->GetAccessMode()); }

} // namespace genapibench
