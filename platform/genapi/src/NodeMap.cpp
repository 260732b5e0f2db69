// Node map, change propagation, callbacks and the description builder.
#include "Engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace GenApi_3_4 {
namespace detail {

// ---------------------------------------------------------------------------
// Helpers

std::string trimmed(const char* s)
{
    if (!s)
        return std::string();
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
    return std::string(s, n);
}

EAccessMode combineAccess(EAccessMode a, EAccessMode b)
{
    if (a == NI || b == NI)
        return NI;
    if (a == NA || b == NA)
        return NA;
    if (a == _UndefinedAccesMode || a == _CycleDetectAccesMode)
        return b;
    if (b == _UndefinedAccesMode || b == _CycleDetectAccesMode)
        return a;
    bool r = GenApi::IsReadable(a) && GenApi::IsReadable(b);
    bool w = GenApi::IsWritable(a) && GenApi::IsWritable(b);
    if (r && w)
        return RW;
    if (r)
        return RO;
    if (w)
        return WO;
    return NA;
}

El elementId(const char* name)
{
    static const std::unordered_map<std::string_view, El> table = {
        {"ToolTip", El::ToolTip}, {"Description", El::Description}, {"DisplayName", El::DisplayName},
        {"Visibility", El::Visibility}, {"EventID", El::EventID}, {"pIsImplemented", El::pIsImplemented},
        {"pIsAvailable", El::pIsAvailable}, {"pIsLocked", El::pIsLocked}, {"pBlockPolling", El::pBlockPolling},
        {"ImposedAccessMode", El::ImposedAccessMode}, {"pError", El::pError}, {"pAlias", El::pAlias},
        {"pCastAlias", El::pCastAlias}, {"DocuURL", El::DocuURL}, {"IsDeprecated", El::IsDeprecated},
        {"Extension", El::Extension}, {"pInvalidator", El::pInvalidator}, {"Streamable", El::Streamable},
        {"PollingTime", El::PollingTime}, {"pSelected", El::pSelected}, {"pFeature", El::pFeature},
        {"Value", El::Value}, {"pValue", El::pValue}, {"pValueCopy", El::pValueCopy}, {"Min", El::Min},
        {"pMin", El::pMin}, {"Max", El::Max}, {"pMax", El::pMax}, {"Inc", El::Inc}, {"pInc", El::pInc},
        {"Representation", El::Representation}, {"Unit", El::Unit}, {"DisplayNotation", El::DisplayNotation},
        {"DisplayPrecision", El::DisplayPrecision}, {"pIndex", El::pIndex}, {"ValueIndexed", El::ValueIndexed},
        {"pValueIndexed", El::pValueIndexed}, {"ValueDefault", El::ValueDefault},
        {"pValueDefault", El::pValueDefault}, {"ValidValueSet", El::ValidValueSet}, {"Address", El::Address},
        {"pAddress", El::pAddress}, {"IntSwissKnife", El::IntSwissKnife}, {"Length", El::Length},
        {"pLength", El::pLength}, {"AccessMode", El::AccessMode}, {"pPort", El::pPort},
        {"Cachable", El::Cachable}, {"Endianess", El::Endianess}, {"Sign", El::Sign}, {"LSB", El::LSB},
        {"MSB", El::MSB}, {"Bit", El::Bit}, {"OnValue", El::OnValue}, {"OffValue", El::OffValue},
        {"CommandValue", El::CommandValue}, {"pCommandValue", El::pCommandValue}, {"EnumEntry", El::EnumEntry},
        {"NumericValue", El::NumericValue}, {"IsSelfClearing", El::IsSelfClearing}, {"Symbolic", El::Symbolic},
        {"pVariable", El::pVariable}, {"Constant", El::Constant}, {"Expression", El::Expression},
        {"Formula", El::Formula}, {"FormulaTo", El::FormulaTo}, {"FormulaFrom", El::FormulaFrom},
        {"Slope", El::Slope}, {"IsLinear", El::IsLinear}, {"ChunkID", El::ChunkID}, {"pChunkID", El::pChunkID},
        {"SwapEndianess", El::SwapEndianess}, {"CacheChunkData", El::CacheChunkData},
        {"StructEntry", El::StructEntry},
    };
    // Cheap hash over length and a few characters, checked by strcmp.
    struct Slot {
        const char* name = nullptr;
        El id = El::Unknown;
    };
    static constexpr size_t kSlots = 1024;
    auto hashOf = [](const char* n, size_t len) {
        size_t h = len * 131u;
        h ^= static_cast<unsigned char>(n[0]) * 31u;
        if (len > 1)
            h ^= static_cast<unsigned char>(n[1]) * 7u;
        h ^= static_cast<unsigned char>(n[len - 1]) * 1009u;
        if (len > 3)
            h ^= static_cast<unsigned char>(n[len / 2]) * 17u;
        return h & (kSlots - 1);
    };
    static const std::vector<Slot> slots = [&] {
        std::vector<Slot> v(kSlots);
        for (auto& [key, id] : table) {
            size_t h = hashOf(key.data(), key.size());
            while (v[h].name)
                h = (h + 1) & (kSlots - 1);
            v[h] = Slot{key.data(), id};
        }
        return v;
    }();
    size_t len = std::strlen(name);
    if (len == 0)
        return El::Unknown;
    for (size_t h = hashOf(name, len);; h = (h + 1) & (kSlots - 1)) {
        const Slot& s = slots[h];
        if (!s.name)
            return El::Unknown;
        if (std::strcmp(s.name, name) == 0)
            return s.id;
    }
}

// ---------------------------------------------------------------------------
// Callback handles (process wide, so that Deregister(handle) finds its node)

namespace {
std::mutex g_HandleMutex;
std::unordered_map<CallbackHandleType, NodeBase*>& handles()
{
    static std::unordered_map<CallbackHandleType, NodeBase*> h;
    return h;
}
} // namespace

// ---------------------------------------------------------------------------
// Guards

MapGuard::MapGuard(NodeMapImpl* map) : m_Map(map) { m_Map->enter(); }
MapGuard::~MapGuard() { m_Map->leave(); }

DepthGuard::DepthGuard(NodeMapImpl* map, const NodeBase* node) : m_Map(map)
{
    if (++m_Map->m_EvalDepth > 256) {
        --m_Map->m_EvalDepth;
        throw GENERIC_EXCEPTION("Evaluation of node '%s' recurses without end (reference cycle)",
                                node->name().c_str());
    }
}
DepthGuard::~DepthGuard() { --m_Map->m_EvalDepth; }

void NodeMapImpl::enter()
{
    m_Lock.Lock();
    ++m_LockDepth;
}

void NodeMapImpl::leave()
{
    if (--m_LockDepth > 0 || m_PendingNodes.empty()) {
        m_Lock.Unlock();
        return;
    }
    // Outermost exit with callbacks due: collect them, release the lock, call.
    std::vector<std::shared_ptr<CNodeCallback>> calls;
    std::vector<NodeBase*> nodes;
    nodes.swap(m_PendingNodes);
    for (NodeBase* n : nodes) {
        n->m_Pending = false;
        for (auto& cb : n->m_Callbacks)
            if (cb->GetCallbackType() == cbPostOutsideLock)
                calls.push_back(cb);
    }
    m_Lock.Unlock();
    for (auto& cb : calls) {
        try {
            (*cb)(cbPostOutsideLock);
        } catch (...) {
            // A callback's failure must not undo the change that caused it.
        }
    }
}

// ---------------------------------------------------------------------------
// Map

NodeMapImpl::NodeMapImpl(std::shared_ptr<const ParsedDescription> description, const gcstring& deviceName)
    : m_Description(std::move(description)), m_DeviceName(deviceName)
{
}

NodeMapImpl::~NodeMapImpl()
{
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    for (auto& n : m_Nodes)
        for (auto& cb : n->m_Callbacks)
            handles().erase(reinterpret_cast<CallbackHandleType>(cb.get()));
}

NodeBase* NodeMapImpl::find(std::string_view name) const
{
    auto it = m_ByName.find(name);
    if (it != m_ByName.end())
        return it->second;
    if (name.substr(0, 5) == "Std::")
        return find(name.substr(5));
    if (name.substr(0, 6) == "Cust::")
        return find(name.substr(6));
    return nullptr;
}

void NodeMapImpl::GetNodes(NodeList_t& Nodes) const
{
    Nodes.clear();
    Nodes.reserve(m_Nodes.size());
    for (auto& n : m_Nodes)
        Nodes.push_back(n.get());
}

INode* NodeMapImpl::GetNode(const gcstring& Name) const { return find(std::string_view(Name)); }

void NodeMapImpl::InvalidateNodes() const
{
    AutoLock lock(m_Lock);
    for (NodeBase* n : m_Cached)
        n->invalidateOwn();
}

bool NodeMapImpl::Connect(IPort* pPort, const gcstring& PortName) const
{
    AutoLock lock(m_Lock);
    for (PortNode* p : m_Ports) {
        if (portName(p) == std::string_view(PortName)) {
            connectPort(p, pPort);
            for (NodeBase* n : m_Cached)
                n->invalidateOwn();
            return true;
        }
    }
    return false;
}

bool NodeMapImpl::Connect(IPort* pPort) const
{
    AutoLock lock(m_Lock);
    if (Connect(pPort, "Device"))
        return true;
    if (m_Ports.size() == 1) {
        connectPort(m_Ports.front(), pPort);
        for (NodeBase* n : m_Cached)
            n->invalidateOwn();
        return true;
    }
    return false;
}

void NodeMapImpl::changed(NodeBase* node, bool includeSelf)
{
    if (++m_Epoch == 0)
        m_Epoch = 1;
    std::vector<NodeBase*> queue;
    queue.push_back(node);
    node->m_Mark = m_Epoch;
    std::vector<NodeBase*> touched;
    for (size_t i = 0; i < queue.size(); ++i) {
        NodeBase* n = queue[i];
        if (n != node || includeSelf) {
            if (n != node)
                n->invalidateOwn();
            touched.push_back(n);
        }
        for (NodeBase* d : n->m_Dependents) {
            if (d->m_Mark != m_Epoch) {
                d->m_Mark = m_Epoch;
                queue.push_back(d);
            }
        }
    }
    for (NodeBase* n : touched) {
        if (!n->m_Pending) {
            n->m_Pending = true;
            m_PendingNodes.push_back(n);
        }
    }
    for (NodeBase* n : touched) {
        for (size_t k = 0; k < n->m_Callbacks.size(); ++k) {
            std::shared_ptr<CNodeCallback> cb = n->m_Callbacks[k];
            if (cb->GetCallbackType() == cbPostInsideLock) {
                try {
                    (*cb)(cbPostInsideLock);
                } catch (...) {
                }
            }
        }
    }
}

void NodeMapImpl::rangeWritten(NodeBase* writer, const PortNode* port, int64_t address, int64_t length)
{
    std::vector<NodeBase*> hit;
    for (NodeBase* n : m_Cached) {
        if (n == writer || !n->ownCacheValid())
            continue;
        const PortNode* p = nullptr;
        int64_t a = 0, l = 0;
        if (n->cachedRange(p, a, l) && p == port && a < address + length && address < a + l) {
            n->invalidateOwn();
            hit.push_back(n);
        }
    }
    for (NodeBase* n : hit)
        changed(n);
}

void NodeMapImpl::Poll(int64_t ElapsedTime)
{
    MapGuard guard(this);
    for (NodeBase* n : m_Polled) {
        n->m_PollElapsed += ElapsedTime;
        if (n->m_PollElapsed < n->m_PollingTime)
            continue;
        n->m_PollElapsed = 0;
        // Drop the cached values the node is built on, read it again and
        // tell everyone who depends on it.
        if (++m_Epoch == 0)
            m_Epoch = 1;
        std::vector<NodeBase*> stack{n};
        n->m_Mark = m_Epoch;
        while (!stack.empty()) {
            NodeBase* x = stack.back();
            stack.pop_back();
            x->invalidateOwn();
            for (NodeBase* r : x->m_Refs) {
                if (r->m_Mark != m_Epoch) {
                    r->m_Mark = m_Epoch;
                    stack.push_back(r);
                }
            }
        }
        try {
            n->refresh();
        } catch (...) {
        }
        changed(n);
    }
}

// ---------------------------------------------------------------------------
// NodeBase: common behaviour

NodeBase::NodeBase(NodeMapImpl* map, pugi::xml_node xml, std::string name)
    : m_Map(map), m_Xml(xml), m_Name(std::move(name))
{
}

NodeBase::~NodeBase() = default;

gcstring NodeBase::GetName(bool FullQualified) const
{
    if (!FullQualified)
        return m_Name;
    return (m_NameSpace == Standard ? "Std::" : "Cust::") + m_Name;
}

EVisibility NodeBase::GetVisibility() const
{
    if (m_ImposedVisibility != _UndefinedVisibility && m_ImposedVisibility > m_Visibility)
        return m_ImposedVisibility;
    return m_Visibility;
}

gcstring NodeBase::GetToolTip() const { return m_Map->m_SuppressStrings ? gcstring() : gcstring(m_ToolTip); }
gcstring NodeBase::GetDescription() const
{
    return m_Map->m_SuppressStrings ? gcstring() : gcstring(m_Description);
}
gcstring NodeBase::GetDisplayName() const { return *m_DisplayName ? gcstring(m_DisplayName) : gcstring(m_Name); }
gcstring NodeBase::GetDeviceName() const { return m_Map->m_DeviceName; }
INodeMap* NodeBase::GetNodeMap() const { return m_Map; }

EAccessMode NodeBase::GetAccessMode() const
{
    MapGuard g(m_Map);
    return const_cast<NodeBase*>(this)->access();
}

bool NodeBase::truth(NodeBase* n)
{
    if (!GenApi::IsReadable(n->access()))
        return false;
    try {
        return n->getInt(false, false) != 0;
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

EAccessMode NodeBase::access()
{
    DepthGuard depth(m_Map, this);
    if (m_pIsImplemented && !truth(m_pIsImplemented))
        return NI;
    if (m_pIsAvailable && !truth(m_pIsAvailable))
        return NA;
    EAccessMode m = baseAccess();
    if (m_pIsLocked && GenApi::IsWritable(m) && truth(m_pIsLocked))
        m = combineAccess(m, RO);
    return combineAccess(m, m_Imposed);
}

void NodeBase::requireReadable()
{
    EAccessMode m = access();
    if (!GenApi::IsReadable(m))
        throw ACCESS_EXCEPTION("Node '%s' is not readable (access mode %s)", m_Name.c_str(),
                               EAccessModeClass::ToString(m).c_str());
}

void NodeBase::requireWritable()
{
    EAccessMode m = access();
    if (!GenApi::IsWritable(m))
        throw ACCESS_EXCEPTION("Node '%s' is not writable (access mode %s)", m_Name.c_str(),
                               EAccessModeClass::ToString(m).c_str());
}

int64_t NodeBase::getInt(bool, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no integer value", m_Name.c_str());
}
void NodeBase::setInt(int64_t, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no integer value", m_Name.c_str());
}
void NodeBase::setFloat(double value, bool verify)
{
    if (!(value == value) || value > 9.2e18 || value < -9.2e18)
        throw OUT_OF_RANGE_EXCEPTION("Value %g does not fit node '%s'", value, m_Name.c_str());
    setInt(static_cast<int64_t>(value < 0 ? value - 0.5 : value + 0.5), verify);
}
std::string NodeBase::getString(bool, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no text value", m_Name.c_str());
}
void NodeBase::setString(const std::string&, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no text value", m_Name.c_str());
}
std::string NodeBase::valueToString(bool, bool) { return std::string(); }
void NodeBase::valueFromString(const std::string&, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' cannot be set from text", m_Name.c_str());
}

gcstring NodeBase::ToString(bool Verify, bool IgnoreCache)
{
    MapGuard g(m_Map);
    requireReadable();
    return valueToString(Verify, IgnoreCache);
}

void NodeBase::FromString(const gcstring& ValueStr, bool Verify)
{
    MapGuard g(m_Map);
    requireWritable();
    valueFromString(ValueStr, Verify);
}

bool NodeBase::IsValueCacheValid() const
{
    MapGuard g(m_Map);
    if (hasOwnCache())
        return ownCacheValid();
    for (NodeBase* r : m_Refs)
        if (r->hasOwnCache() && !r->ownCacheValid())
            return false;
    return true;
}

void NodeBase::InvalidateNode()
{
    MapGuard g(m_Map);
    invalidateOwn();
    m_Map->changed(this);
}

bool NodeBase::IsCachable() const { return GetCachingMode() != NoCache; }

ECachingMode NodeBase::GetCachingMode() const
{
    MapGuard g(m_Map);
    if (hasOwnCache())
        return ownCachingMode();
    ECachingMode m = WriteThrough;
    for (NodeBase* r : m_Refs)
        if (r->hasOwnCache() && r->ownCachingMode() == NoCache)
            m = NoCache;
    return m;
}

void NodeBase::GetChildren(NodeList_t& Children, ELinkType LinkType) const
{
    MapGuard g(m_Map);
    Children.clear();
    switch (LinkType) {
    case ctParentNodes:
        Children.assign(m_Parents.begin(), m_Parents.end());
        break;
    case ctInvalidatingChildren:
        Children.assign(m_Invalidators.begin(), m_Invalidators.end());
        break;
    case ctDependingNodes:
        Children.assign(m_Dependents.begin(), m_Dependents.end());
        break;
    case ctTerminalNodes: {
        std::vector<const NodeBase*> stack{this};
        std::vector<const NodeBase*> seen;
        while (!stack.empty()) {
            const NodeBase* n = stack.back();
            stack.pop_back();
            if (std::find(seen.begin(), seen.end(), n) != seen.end())
                continue;
            seen.push_back(n);
            if (n->hasOwnCache() && n != this) {
                Children.push_back(const_cast<NodeBase*>(n));
                continue;
            }
            for (NodeBase* r : n->m_Refs)
                stack.push_back(r);
        }
        break;
    }
    default:
        readingChildren(Children);
        break;
    }
}

void NodeBase::GetParents(NodeList_t& Parents, ELinkType) const
{
    MapGuard g(m_Map);
    Parents.assign(m_Parents.begin(), m_Parents.end());
}

CallbackHandleType NodeBase::RegisterCallback(CNodeCallback* pCallback)
{
    if (!pCallback)
        throw INVALID_ARGUMENT_EXCEPTION("Null callback for node '%s'", m_Name.c_str());
    MapGuard g(m_Map);
    m_Callbacks.emplace_back(pCallback, [](CNodeCallback* c) { c->Destroy(); });
    auto h = reinterpret_cast<CallbackHandleType>(pCallback);
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    handles()[h] = this;
    return h;
}

bool NodeBase::DeregisterCallback(CallbackHandleType hCallback)
{
    std::shared_ptr<CNodeCallback> victim;
    {
        MapGuard g(m_Map);
        for (auto it = m_Callbacks.begin(); it != m_Callbacks.end(); ++it) {
            if (reinterpret_cast<CallbackHandleType>(it->get()) == hCallback) {
                victim = *it;
                m_Callbacks.erase(it);
                break;
            }
        }
        if (!victim)
            return false;
        std::lock_guard<std::mutex> lock(g_HandleMutex);
        handles().erase(hCallback);
    }
    // Destroyed here, or after a callback run in progress finishes.
    victim.reset();
    return true;
}

void NodeBase::GetPropertyNames(gcstring_vector& PropertyNames) const
{
    PropertyNames.clear();
    auto add = [&](const char* n) {
        if (std::find(PropertyNames.begin(), PropertyNames.end(), n) == PropertyNames.end())
            PropertyNames.emplace_back(n);
    };
    add("Name");
    for (pugi::xml_attribute a : m_Xml.attributes())
        add(a.name());
    if (m_ParentXml)
        for (pugi::xml_node c : m_ParentXml.children())
            if (c.type() == pugi::node_element && std::strcmp(c.name(), "StructEntry") != 0)
                add(c.name());
    for (pugi::xml_node c : m_Xml.children())
        if (c.type() == pugi::node_element)
            add(c.name());
}

bool NodeBase::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr)
{
    ValueStr.clear();
    AttributeStr.clear();
    if (PropertyName == "Name") {
        ValueStr = m_Name;
        return true;
    }
    if (pugi::xml_attribute a = m_Xml.attribute(PropertyName.c_str())) {
        ValueStr = a.value();
        return true;
    }
    bool found = false;
    auto scan = [&](pugi::xml_node parent) {
        for (pugi::xml_node c : parent.children(PropertyName.c_str())) {
            if (found)
                ValueStr += "\t";
            ValueStr += trimmed(c.child_value());
            for (pugi::xml_attribute a : c.attributes()) {
                if (!AttributeStr.empty())
                    AttributeStr += "\t";
                AttributeStr += std::string(a.name()) + "=" + a.value();
            }
            found = true;
        }
    };
    scan(m_Xml);
    if (!found && m_ParentXml && PropertyName != "StructEntry")
        scan(m_ParentXml);
    return found;
}

void NodeBase::ImposeAccessMode(EAccessMode ImposedAccessMode)
{
    MapGuard g(m_Map);
    m_Imposed = combineAccess(m_Imposed, ImposedAccessMode);
    m_Map->changed(this);
}

void NodeBase::ImposeVisibility(EVisibility ImposedVisibility)
{
    MapGuard g(m_Map);
    m_ImposedVisibility = ImposedVisibility;
}

void NodeBase::GetSelectedFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (NodeBase* n : m_Selected)
        Features.push_back(n);
}

void NodeBase::GetSelectingFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (NodeBase* n : m_Selecting)
        Features.push_back(n);
}

// Common elements of every node.
void NodeBase::configure(Builder& b)
{
    if (const char* ns = m_Xml.attribute("NameSpace").value(); std::strcmp(ns, "Standard") == 0)
        m_NameSpace = Standard;
    auto handle = [&](pugi::xml_node e) {
        El id = elementId(e.name());
        switch (id) {
        case El::ToolTip: m_ToolTip = e.child_value(); return;
        case El::Description: m_Description = e.child_value(); return;
        case El::DisplayName: m_DisplayName = e.child_value(); return;
        case El::DocuURL: m_DocuURL = e.child_value(); return;
        case El::EventID: m_EventID = e.child_value(); return;
        case El::Visibility: {
            std::string v = trimmed(e.child_value());
            if (!EVisibilityClass::FromString(v, &m_Visibility))
                b.fail(e, "unknown visibility '" + v + "'");
            return;
        }
        case El::ImposedAccessMode: {
            std::string v = trimmed(e.child_value());
            EAccessMode m;
            if (!EAccessModeClass::FromString(v, &m) || m > RW)
                b.fail(e, "unknown access mode '" + v + "'");
            m_Imposed = m;
            return;
        }
        case El::pIsImplemented: m_pIsImplemented = b.ref(this, e); return;
        case El::pIsAvailable: m_pIsAvailable = b.ref(this, e); return;
        case El::pIsLocked: m_pIsLocked = b.ref(this, e); return;
        case El::pBlockPolling: b.ref(this, e); return;
        case El::pError: b.ref(this, e, false); return;
        case El::pAlias: m_pAlias = b.ref(this, e, false); return;
        case El::pCastAlias: m_pCastAlias = b.ref(this, e, false); return;
        case El::IsDeprecated: m_Deprecated = trimmed(e.child_value()) == "Yes"; return;
        case El::Streamable: m_Streamable = trimmed(e.child_value()) == "Yes"; return;
        case El::pInvalidator: {
            NodeBase* t = b.ref(this, e, false);
            m_Invalidators.push_back(t);
            t->m_Dependents.push_back(this);
            return;
        }
        case El::PollingTime: m_PollingTime = b.toInt(this, e); return;
        case El::pSelected: m_Selected.push_back(b.ref(this, e, false)); return;
        case El::Extension: return;
        default:
            if (!configureElement(b, e, id)) {
                // Elements this engine does not use are tolerated; references
                // among them must still name existing nodes.
                const char* n = e.name();
                if (n[0] == 'p' && n[1] >= 'A' && n[1] <= 'Z')
                    b.ref(this, e, false);
            }
        }
    };
    if (m_ParentXml)
        for (pugi::xml_node e : m_ParentXml.children())
            if (e.type() == pugi::node_element && std::strcmp(e.name(), "StructEntry") != 0)
                handle(e);
    for (pugi::xml_node e : m_Xml.children())
        if (e.type() == pugi::node_element)
            handle(e);
    finish(b);
}

// ---------------------------------------------------------------------------
// Builder

std::string Builder::lineInfo(pugi::xml_node where) const
{
    if (!where)
        return std::string();
    return " (line " + std::to_string(lineOfOffset(m_Desc.text, where.offset_debug())) + ")";
}

void Builder::fail(pugi::xml_node where, const std::string& what) const
{
    std::string node;
    for (pugi::xml_node p = where; p; p = p.parent()) {
        if (const char* n = p.attribute("Name").value(); *n) {
            node = std::string(" in node '") + n + "'";
            break;
        }
    }
    throw GENERIC_EXCEPTION("Device description: %s%s%s", what.c_str(), node.c_str(), lineInfo(where).c_str());
}

NodeBase* Builder::ref(NodeBase* n, pugi::xml_node e, bool asLink)
{
    std::string_view name(e.child_value());
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    NodeBase* t = m_Map.find(name);
    if (!t)
        fail(e, std::string("<") + e.name() + "> refers to unknown node '" + std::string(name) + "'");
    if (asLink && std::find(n->m_Refs.begin(), n->m_Refs.end(), t) == n->m_Refs.end())
        n->m_Refs.push_back(t);
    return t;
}

static bool parseInt64(const std::string& s, int64_t& out)
{
    if (s.empty())
        return false;
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    bool neg = p[0] == '-';
    const char* digits = (neg || p[0] == '+') ? p + 1 : p;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        if (!std::isxdigit(static_cast<unsigned char>(digits[2])))
            return false;
        uint64_t u = std::strtoull(digits + 2, &end, 16);
        out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    } else {
        if (!std::isdigit(static_cast<unsigned char>(digits[0])))
            return false;
        uint64_t u = std::strtoull(digits, &end, 10);
        if (!neg && u > static_cast<uint64_t>(INT64_MAX))
            out = static_cast<int64_t>(u);  // register-sized constants wrap like the device's bits
        else
            out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    }
    return errno == 0 && end && *end == '\0';
}

int64_t Builder::toInt(NodeBase* n, pugi::xml_node e) const
{
    std::string s = trimmed(e.child_value());
    int64_t v;
    if (!parseInt64(s, v))
        fail(e, std::string("<") + e.name() + "> holds no integer: '" + s + "'");
    return v;
}

double Builder::toFloat(NodeBase* n, pugi::xml_node e) const
{
    std::string s = trimmed(e.child_value());
    int64_t iv;
    if (s.size() > 2 && (s[1] == 'x' || s[1] == 'X') && parseInt64(s, iv))
        return static_cast<double>(iv);
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (s.empty() || !end || *end != '\0') {
        if (s == "INF" || s == "inf")
            return HUGE_VAL;
        if (s == "-INF" || s == "-inf")
            return -HUGE_VAL;
        fail(e, std::string("<") + e.name() + "> holds no number: '" + s + "'");
    }
    return d;
}

int64_t Builder::attrInt(NodeBase* n, pugi::xml_node e, const char* attr) const
{
    std::string s = trimmed(e.attribute(attr).value());
    int64_t v;
    if (!parseInt64(s, v))
        fail(e, std::string("attribute ") + attr + " of <" + e.name() + "> holds no integer: '" + s + "'");
    return v;
}

void Builder::numParam(NodeBase* n, pugi::xml_node e, NumParam& p, bool isRef)
{
    p.set = true;
    if (isRef) {
        p.node = ref(n, e);
        return;
    }
    p.node = nullptr;
    p.d = toFloat(n, e);
    std::string s = trimmed(e.child_value());
    int64_t iv;
    p.i = parseInt64(s, iv) ? iv : static_cast<int64_t>(p.d);
}

void Builder::addNode(std::unique_ptr<NodeBase> node)
{
    std::string_view key(node->name());
    if (key.empty())
        fail(node->xml(), "node without a name");
    if (!m_Map.m_ByName.emplace(key, node.get()).second)
        fail(node->xml(), "duplicate node name '" + node->name() + "'");
    m_Map.m_Nodes.push_back(std::move(node));
}

void Builder::collect(pugi::xml_node parent)
{
    for (pugi::xml_node e : parent.children()) {
        if (e.type() != pugi::node_element)
            continue;
        const char* type = e.name();
        if (std::strcmp(type, "Group") == 0) {
            if (++m_GroupDepth > 64)
                fail(e, "groups nested too deeply");
            collect(e);
            --m_GroupDepth;
            continue;
        }
        if (std::strcmp(type, "StructReg") == 0) {
            for (pugi::xml_node s : e.children("StructEntry"))
                addNode(createStructEntry(&m_Map, s, e, s.attribute("Name").value()));
            continue;
        }
        std::unique_ptr<NodeBase> n = createNode(&m_Map, e, type, e.attribute("Name").value());
        if (!n)
            fail(e, std::string("unknown node type <") + type + ">");
        NodeBase* raw = n.get();
        addNode(std::move(n));
        if (std::strcmp(type, "Enumeration") == 0) {
            for (pugi::xml_node s : e.children("EnumEntry")) {
                std::string entryName = s.attribute("Name").value();
                if (entryName.empty())
                    fail(s, "enumeration entry without a name");
                auto entry = createEnumEntry(&m_Map, s, "EnumEntry_" + raw->name() + "_" + entryName, raw);
                NodeBase* er = entry.get();
                addNode(std::move(entry));
                addEnumEntry(raw, er);
            }
        }
    }
}

void Builder::checkCycles()
{
    // Depth-first walk over the evaluation links with three colours.
    struct Frame {
        NodeBase* n;
        size_t next;
    };
    std::vector<Frame> stack;
    for (auto& root : m_Map.m_Nodes) {
        if (root->m_Colour != 0)
            continue;
        stack.assign(1, Frame{root.get(), 0});
        root->m_Colour = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.n->m_Refs.size()) {
                NodeBase* c = f.n->m_Refs[f.next++];
                if (c->m_Colour == 1) {
                    std::string path = c->name();
                    bool on = false;
                    for (Frame& s : stack) {
                        if (s.n == c)
                            on = true;
                        if (on && s.n != c)
                            path += " -> " + s.n->name();
                    }
                    path += " -> " + c->name();
                    fail(c->xml(), "reference cycle " + path);
                }
                if (c->m_Colour == 0) {
                    c->m_Colour = 1;
                    stack.push_back({c, 0});
                }
            } else {
                f.n->m_Colour = 2;
                stack.pop_back();
            }
        }
    }
}

void Builder::markFeatures()
{
    NodeBase* root = m_Map.find("Root");
    if (!root)
        return;
    std::vector<NodeBase*> stack{root};
    while (!stack.empty()) {
        NodeBase* n = stack.back();
        stack.pop_back();
        if (n->m_IsFeature)
            continue;
        n->m_IsFeature = true;
        if (n->GetPrincipalInterfaceType() == intfICategory) {
            FeatureList_t features;
            dynamic_cast<ICategory*>(n)->GetFeatures(features);
            for (IValue* v : features)
                stack.push_back(dynamic_cast<NodeBase*>(v));
        }
    }
}

void Builder::build()
{
    pugi::xml_node root = m_Desc.doc.document_element();
    if (std::strcmp(root.name(), "RegisterDescription") != 0)
        fail(root, std::string("root element is <") + root.name() + ">, not <RegisterDescription>");
    size_t estimate = 0;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        ++estimate;
    m_Map.m_Nodes.reserve(estimate * 2);
    m_Map.m_ByName.reserve(estimate * 3);
    collect(root);
    for (auto& n : m_Map.m_Nodes)
        n->configure(*this);
    checkCycles();
    for (auto& n : m_Map.m_Nodes) {
        NodeBase* x = n.get();
        for (NodeBase* r : x->m_Refs) {
            r->m_Dependents.push_back(x);
            r->m_Parents.push_back(x);
        }
        for (NodeBase* w : x->m_Watch)
            w->m_Dependents.push_back(x);
        for (NodeBase* s : x->m_Selected)
            s->m_Selecting.push_back(x);
        if (x->m_PollingTime > 0)
            m_Map.m_Polled.push_back(x);
        if (x->hasOwnCache())
            m_Map.m_Cached.push_back(x);
        if (x->GetPrincipalInterfaceType() == intfIPort)
            m_Map.m_Ports.push_back(asPort(x));
    }
    for (auto& n : m_Map.m_Nodes) {
        auto& d = n->m_Dependents;
        std::sort(d.begin(), d.end());
        d.erase(std::unique(d.begin(), d.end()), d.end());
    }
    markFeatures();
}

INodeMap* buildNodeMap(std::shared_ptr<const ParsedDescription> description, const gcstring& deviceName,
                       bool suppressStrings)
{
    auto map = std::make_unique<NodeMapImpl>(description, deviceName);
    map->m_SuppressStrings = suppressStrings;
    Builder b(*map, *description);
    b.build();
    return map.release();
}

} // namespace detail

bool Deregister(CallbackHandleType hCallback)
{
    detail::NodeBase* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(detail::g_HandleMutex);
        auto it = detail::handles().find(hCallback);
        if (it == detail::handles().end())
            return false;
        node = it->second;
    }
    return node->DeregisterCallback(hCallback);
}

} // namespace GenApi_3_4
