// Inner classes of the node-map engine.
#pragma once

#include "Arena.h"
#include "Description.h"
#include "Formula.h"

#include <GenApi/GenApi.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace GenApi_3_4 {
namespace detail {

class NodeMapImpl;
class NodeBase;
class PortNode;
class Builder;

// Element names of node descriptions that the engine understands.
enum class El : uint8_t {
    Unknown,
    ToolTip, Description, DisplayName, Visibility, EventID, pIsImplemented, pIsAvailable, pIsLocked,
    pBlockPolling, ImposedAccessMode, pError, pAlias, pCastAlias, DocuURL, IsDeprecated, Extension,
    pInvalidator, Streamable, PollingTime, pSelected, pFeature,
    Value, pValue, pValueCopy, Min, pMin, Max, pMax, Inc, pInc, Representation, Unit, DisplayNotation,
    DisplayPrecision, pIndex, ValueIndexed, pValueIndexed, ValueDefault, pValueDefault, ValidValueSet,
    Address, pAddress, IntSwissKnife, Length, pLength, AccessMode, pPort, Cachable, Endianess, Sign,
    LSB, MSB, Bit, OnValue, OffValue, CommandValue, pCommandValue, EnumEntry, NumericValue, IsSelfClearing,
    Symbolic, pVariable, Constant, Expression, Formula, FormulaTo, FormulaFrom, Slope, IsLinear,
    ChunkID, pChunkID, SwapEndianess, CacheChunkData, StructEntry
};
El elementId(const char* name);

using NodeVec = ArenaVec<NodeBase*>;

// A read-only run of nodes.
struct NodeSpan {
    NodeBase* const* first = nullptr;
    NodeBase* const* last = nullptr;
    NodeBase* const* begin() const { return first; }
    NodeBase* const* end() const { return last; }
    size_t size() const { return static_cast<size_t>(last - first); }
    bool empty() const { return first == last; }
};

// Links of every node of a map, by node position (built once, read-only).
struct LinkTable {
    std::vector<uint32_t> start;  // per node, and the end; empty when there are no links
    std::vector<NodeBase*> nodes;
    NodeSpan of(uint32_t i) const
    {
        if (start.empty())
            return NodeSpan();
        return NodeSpan{nodes.data() + start[i], nodes.data() + start[i + 1]};
    }
};

// Ends a node kept in a map's arena (the memory goes with the arena).
struct NodeDestroy {
    void operator()(NodeBase* n) const;
};
using NodePtr = std::unique_ptr<NodeBase, NodeDestroy>;

// The access mode that both a and b allow.
inline EAccessMode combineAccess(EAccessMode a, EAccessMode b)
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

// What a node whose value another one reads makes of that one: not
// implemented when it is not, not available when it cannot be read, else
// no restriction (RW).
inline EAccessMode readerAccess(EAccessMode m)
{
    if (m == NI)
        return NI;
    return GenApi::IsReadable(m) ? RW : NA;
}

// Collects nodes during a change so that their callbacks fire once.
class MapGuard {
public:
    explicit MapGuard(NodeMapImpl* map);
    ~MapGuard();
    MapGuard(const MapGuard&) = delete;
    MapGuard& operator=(const MapGuard&) = delete;

private:
    NodeMapImpl* m_Map;
};

// Keeps evaluation from recursing without end on inconsistent descriptions,
// and keeps every evaluation out of nodes that cannot be used.
class DepthGuard {
public:
    DepthGuard(NodeMapImpl* map, const NodeBase* node);
    ~DepthGuard();
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    static constexpr int kMaxDepth = 256;

private:
    [[noreturn]] void tooDeep(const NodeBase* node);
    NodeMapImpl* m_Map;
};

// The working out of a node's access mode (map lock held): marks the node
// as being worked out for as long as it lasts.
class AccessFrame {
public:
    AccessFrame(NodeMapImpl* map, NodeBase* node);
    ~AccessFrame();
    AccessFrame(const AccessFrame&) = delete;
    AccessFrame& operator=(const AccessFrame&) = delete;

private:
    NodeMapImpl* m_Map;
    NodeBase* m_Node;
};

// Numeric parameter: a constant or another node's value.
struct NumParam {
    NodeBase* node = nullptr;
    int64_t i = 0;
    double d = 0;
    bool set = false;
};

class NodeBase : public INode, public virtual IValue, public ISelector {
public:
    NodeBase(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
    ~NodeBase() override;

    // ---- INode ----
    EAccessMode GetAccessMode() const override;
    gcstring GetName(bool FullQualified = false) const override;
    ENameSpace GetNameSpace() const override { return m_NameSpace; }
    EVisibility GetVisibility() const override;
    void InvalidateNode() override;
    bool IsCachable() const override;
    EYesNo IsAccessModeCacheable() const override { return No; }
    ECachingMode GetCachingMode() const override;
    int64_t GetPollingTime() const override { return m_PollingTime; }
    gcstring GetToolTip() const override;
    gcstring GetDescription() const override;
    gcstring GetDisplayName() const override;
    gcstring GetDeviceName() const override;
    void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const override;
    void GetParents(NodeList_t& Parents, ELinkType LinkType = ctReadingChildren) const override;
    CallbackHandleType RegisterCallback(CNodeCallback* pCallback) override;
    bool DeregisterCallback(CallbackHandleType hCallback) override;
    INodeMap* GetNodeMap() const override;
    gcstring GetEventID() const override { return m_EventID; }
    bool IsStreamable() const override { return m_Streamable; }
    void GetPropertyNames(gcstring_vector& PropertyNames) const override;
    bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) override;
    void ImposeAccessMode(EAccessMode ImposedAccessMode) override;
    void ImposeVisibility(EVisibility ImposedVisibility) override;
    INode* GetAlias() const override { return asINode(m_pAlias); }
    INode* GetCastAlias() const override { return asINode(m_pCastAlias); }
    gcstring GetDocuURL() const override { return m_DocuURL; }
    bool IsDeprecated() const override { return m_Deprecated; }
    EInterfaceType GetPrincipalInterfaceType() const override = 0;
    bool IsFeature() const override { return m_IsFeature; }

    // ---- IValue ----
    INode* GetNode() override { return this; }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override;

    // ---- ISelector ----
    bool IsSelector() const override { return !m_Selected.empty(); }
    void GetSelectedFeatures(FeatureList_t& Features) const override;
    void GetSelectingFeatures(FeatureList_t& Features) const override;

    // ---- engine side (map lock held) ----
    static INode* asINode(NodeBase* n) { return n; }
    EAccessMode access();
    virtual EAccessMode baseAccess() { return RO; }
    // The base access mode from a kept answer that holds now and rests on
    // no meaning of a read, for nodes that keep one (m_KeepsAccess): asked
    // before a question's frame is set up, as it asks no other node.
    virtual bool keptBaseAccess(EAccessMode&) { return false; }
    bool readable() { return GenApi::IsReadable(access()); }
    bool writable() { return GenApi::IsWritable(access()); }
    void requireReadable();
    void requireWritable();

    virtual int64_t getInt(bool verify, bool ignoreCache);
    virtual void setInt(int64_t value, bool verify);
    virtual double getFloat(bool verify, bool ignoreCache) { return static_cast<double>(getInt(verify, ignoreCache)); }
    virtual void setFloat(double value, bool verify);
    virtual int64_t minInt() { return INT64_MIN; }
    virtual int64_t maxInt() { return INT64_MAX; }
    virtual int64_t incInt() { return 1; }
    virtual double minFloat() { return static_cast<double>(minInt()); }
    virtual double maxFloat() { return static_cast<double>(maxInt()); }
    // A numeric node's increment, when it has one.
    virtual bool hasIncrement() { return false; }
    virtual double incFloat() { return static_cast<double>(incInt()); }
    // A representation the node's description gives, and the node its value
    // comes from (whose representation it takes when it gives none).
    virtual bool ownRepresentation(ERepresentation& r) const { return false; }
    virtual NodeBase* representationSource() const { return nullptr; }
    virtual std::string getString(bool verify, bool ignoreCache);
    virtual void setString(const std::string& value, bool verify);
    virtual std::string valueToString(bool verify, bool ignoreCache);
    virtual void valueFromString(const std::string& text, bool verify);
    virtual int64_t maxStringLength() { return 0; }
    virtual void invalidateOwn() {}
    virtual bool ownCacheValid() const { return true; }
    virtual bool hasOwnCache() const { return false; }
    virtual ECachingMode ownCachingMode() const { return WriteThrough; }
    // Port and address range of a register node, for overlap invalidation.
    virtual bool cachedRange(const PortNode*& port, int64_t& address, int64_t& length) const { return false; }
    // Re-reads a polled node's value (errors are swallowed by the caller).
    virtual void refresh() {}
    // Children by reading links (a category's features, else the referenced nodes).
    virtual void readingChildren(NodeList_t& out) const { out.assign(m_Refs.begin(), m_Refs.end()); }

    // Configuration from the description.
    void configure(Builder& b);
    virtual bool configureElement(Builder& b, pugi::xml_node e, El id) { return false; }
    virtual void finish(Builder& b) {}

    const NodeName& name() const { return m_Name; }
    pugi::xml_node xml() const { return m_Xml; }
    NodeMapImpl* map() const { return m_Map; }
    // A switch (pIsAvailable, pIsLocked) that is on: readable, and not 0.
    bool truth(NodeBase* n);
    // What the node's pIsImplemented and pIsAvailable make of it: NI, NA, or
    // undefined when the rest decides.
    EAccessMode switchedAccess();

    // Features of a category (null for other nodes).
    virtual const NodeVec* featureList() const { return nullptr; }

    // A node whose description is defective, or that depends on such a node,
    // loads but cannot be used: reading, writing and asking its access mode
    // raise GenericException naming the node and the defect.
    bool failed() const { return m_Failed; }
    [[noreturn]] void raiseDefect() const;
    void checkUsable() const
    {
        if (m_Failed)
            raiseDefect();
    }

    // Links (set by the builder, kept in the map's arena).
    NodeVec m_Refs;        // nodes whose values this node reads (evaluation order)
    NodeVec m_Selected;
    NodeVec m_Invalidators;
    // Links back, kept by the map.
    NodeSpan dependents() const;  // nodes to tell when this node changes (in map order)
    NodeSpan parents() const;     // nodes that refer to this one
    NodeSpan selecting() const;
    bool m_IsFeature = false;
    ENameSpace m_NameSpace = Custom;      // set by the builder
    pugi::xml_node m_ParentXml;           // StructReg of a StructEntry

    // Callback bookkeeping (map lock held).
    std::vector<std::shared_ptr<CNodeCallback>> m_Callbacks;
    uint32_t m_Mark = 0;        // visit mark of a change walk
    uint32_t m_Index = 0;       // position in the map's node list
    int m_AccessFrame = 0;      // depth of the access question being worked out for it, 0: none
    bool m_Failed = false;      // unusable (defect in the map's defect table)
    bool m_Pending = false;     // queued for callbacks after the lock
    bool m_RangeListed = false; // in the map's m_FilledRanges
    bool m_KeepsAccess = false; // keptBaseAccess may answer
    int64_t m_PollElapsed = 0;
    int64_t m_PollingTime = -1;

protected:
    // The value of a switch that can be read is not 0; a failed read is off.
    bool switchOn(NodeBase* n);

    NodeMapImpl* m_Map;
    pugi::xml_node m_Xml;
    NodeName m_Name;
    const char* m_ToolTip = "";
    const char* m_Description = "";
    const char* m_DisplayName = "";
    const char* m_EventID = "";
    const char* m_DocuURL = "";
    EVisibility m_Visibility = Beginner;
    EVisibility m_ImposedVisibility = _UndefinedVisibility;
    EAccessMode m_Imposed = RW;
    NodeBase* m_pIsImplemented = nullptr;
    NodeBase* m_pIsAvailable = nullptr;
    NodeBase* m_pIsLocked = nullptr;
    NodeBase* m_pAlias = nullptr;
    NodeBase* m_pCastAlias = nullptr;
    bool m_Streamable = false;
    bool m_Deprecated = false;
};

// The map.
class NodeMapImpl : public INodeMap, public IDestroy {
public:
    NodeMapImpl(std::shared_ptr<const ParsedDescription> description, const gcstring& deviceName);
    ~NodeMapImpl() override;

    void GetNodes(NodeList_t& Nodes) const override;
    INode* GetNode(const gcstring& Name) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* pPort, const gcstring& PortName) const override;
    bool Connect(IPort* pPort) const override;
    gcstring GetDeviceName() override { return m_DeviceName; }
    void Poll(int64_t ElapsedTime) override;
    CLock& GetLock() const override { return m_Lock; }
    uint64_t GetNumNodes() const override { return m_Nodes.size(); }
    void Destroy() override { delete this; }

    NodeBase* find(std::string_view name) const;
    // A node's value may have changed: drop dependants' caches and queue the
    // callbacks of the node and its dependants.
    void changed(NodeBase* node, bool includeSelf = true);
    // A register range was written: drop overlapping caches of other registers.
    void rangeWritten(NodeBase* writer, const PortNode* port, int64_t address, int64_t length);
    // A register node's cache now holds the register's bytes.
    void cacheFilled(NodeBase* node);

    // Lock plumbing used by MapGuard.
    void enter();
    void leave();

    std::shared_ptr<const ParsedDescription> m_Description;
    Arena m_Arena;                      // before m_Nodes: outlives the nodes
    std::vector<NodePtr> m_Nodes;
    NameIndex m_ByName;                 // names point into the description or the arena
    LinkTable m_DependentLinks, m_ParentLinks, m_SelectingLinks;
    std::atomic<bool> m_HadCallbacks{false};
    std::vector<NodeBase*> m_Polled;
    std::vector<PortNode*> m_Ports;
    std::vector<NodeBase*> m_Cached;   // nodes with an own cache
    // The nodes of m_Cached whose cache was filled with a register's bytes
    // since they were last found invalid (each once, see m_RangeListed): the
    // ones a write to a register range may have to drop.
    std::vector<NodeBase*> m_FilledRanges;
    gcstring m_DeviceName;
    bool m_SuppressStrings = false;
    mutable CLock m_Lock;
    int m_LockDepth = 0;
    int m_EvalDepth = 0;
    uint32_t m_Epoch = 0;
    std::vector<NodeBase*> m_PendingNodes;
    // Counts the changes of the map's state (values, kept register bytes,
    // access modes imposed, connections, the access modes the ports' targets
    // last gave); what is worked out from that state holds while it stays
    // the same. Never 0. Changed under the map's lock only; the reads of
    // published values (PublishedValue.h) read it without the lock.
    mutable std::atomic<uint64_t> m_Generation{1};
    void stateChanged() const
    {
        m_Generation.store(m_Generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // The generation, map lock held.
    uint64_t generation() const { return m_Generation.load(std::memory_order_relaxed); }
    // True while every port of the mask (see m_PortsAsked) finds its target
    // giving the access mode it gave last; asked without the map's lock.
    bool portsAsNoted(uint64_t ports) const;

    // ---- answers kept while they hold (map lock held; see KeptAnswer.h) ----
    // Counts the failed reads taken as an answer (an access mode, a switch
    // that is off), and the reads the map does not keep whose meaning no
    // answer noted: what rests on one is not kept, the next question works
    // it out again.
    uint64_t m_Unkept = 0;
    void unkept() { ++m_Unkept; }
    // What an answer used of a value read past the map's caches (a NoCache
    // register below it): a switch's truth, or an index's value. The answer
    // holds while the value means the same when it is read again.
    struct Meaning {
        NodeBase* node;
        int64_t value;  // the truth (0 or 1), or the value
        bool truth;
    };
    using Meanings = std::vector<Meaning>;
    // The meanings noted while m_Working answers are worked out; those of
    // the innermost one start at m_MeantFrom.
    Meanings m_Meant;
    size_t m_MeantFrom = 0;
    int m_Working = 0;
    // Reads of registers the map does not keep, and the depth of the value
    // reads whose meaning is being noted (their reads are accounted to it).
    uint64_t m_VolatileReads = 0;
    int m_Noting = 0;
    void volatileRead()
    {
        ++m_VolatileReads;
        if (m_Noting == 0)
            unkept();
    }
    // Node n's value read for an access answer (a switch when truth is
    // set): noted as a meaning of the answers being worked out when it rests
    // on a read the map does not keep.
    int64_t meant(NodeBase* n, bool truth);
    void note(NodeBase* n, int64_t value, bool truth);
    // True when every meaning holds now; the answers being worked out then
    // rest on them too.
    bool stillMeant(const Meanings& meanings);
    // The ports asked for their target's access mode since the innermost
    // answer's work began: bit i for port i of m_Ports, bit 63 for the ports
    // from the 63rd on. A kept answer asks them again before it is used, as
    // their targets change without a call into the map.
    uint64_t m_PortsAsked = 0;
    void askPorts(uint64_t ports);
    // Access questions being worked out, and the depth of the outermost one
    // that was asked again meanwhile (and taken as RW there): the answers of
    // the questions inside it rest on that stand-in.
    int m_AccessDepth = 0;
    int m_ProvisionalFrom = kNoFrame;
    static constexpr int kNoFrame = 1 << 30;
    // The registers the map does not keep, as the outermost access question
    // being worked out read them: a question reads each of them once.
    struct QuestionRead {
        const PortNode* port;
        int64_t address;
        int64_t length;
        size_t at;  // in m_QuestionBytes
    };
    std::vector<QuestionRead> m_QuestionReads;
    std::vector<uint8_t> m_QuestionBytes;
    const uint8_t* questionRead(const PortNode* port, int64_t address, int64_t length) const;
    void keepQuestionRead(const PortNode* port, int64_t address, const uint8_t* bytes, int64_t length);
    void questionDone()
    {
        m_QuestionReads.clear();
        m_QuestionBytes.clear();
    }

    // Why a node cannot be used: its own defect (text), or the node it reads
    // that cannot be used (via) and the node whose defect that goes back to.
    struct Defect {
        const NodeBase* via = nullptr;
        const NodeBase* root = nullptr;
        std::string text;
    };
    std::unordered_map<const NodeBase*, Defect> m_Defects;
};

inline DepthGuard::DepthGuard(NodeMapImpl* map, const NodeBase* node) : m_Map(map)
{
    node->checkUsable();
    if (++m_Map->m_EvalDepth > kMaxDepth)
        tooDeep(node);
}
inline DepthGuard::~DepthGuard() { --m_Map->m_EvalDepth; }

inline NodeSpan NodeBase::dependents() const { return m_Map->m_DependentLinks.of(m_Index); }
inline NodeSpan NodeBase::parents() const { return m_Map->m_ParentLinks.of(m_Index); }
inline NodeSpan NodeBase::selecting() const { return m_Map->m_SelectingLinks.of(m_Index); }

// Builds a node map from a parsed description.
class Builder {
public:
    Builder(NodeMapImpl& map, const ParsedDescription& d) : m_Map(map), m_Desc(d) {}
    void build();

    // Resolves the reference held by element e of node n; records it as an
    // evaluation link when asLink is set. Raises on dangling references.
    NodeBase* ref(NodeBase* n, pugi::xml_node e, bool asLink = true);
    // Evaluation link from n to t (n reads t) without the duplicate check.
    void addRef(NodeBase* n, NodeBase* t);
    // t's changes also concern n (enumeration entries, invalidators).
    void addWatch(NodeBase* n, NodeBase* t) { m_WatchEdges.push_back({t->m_Index, n->m_Index}); }
    // n selects t.
    void addSelected(NodeBase* n, NodeBase* t);
    // Compiles the formula text of element where; names are the variables
    // (FROM and TO follow them in converters). Formulas without constants and
    // expressions share the program of an identical earlier one.
    // With integer set the formula is evaluated in integer arithmetic.
    void compileFormula(Formula& f, const char* text, const Formula::Resolver& r,
                        const ArenaVec<std::string_view>& names, bool converter, bool shareable, bool integer,
                        pugi::xml_node where);
    // A fault that makes the whole description unusable: raises
    // GenericException.
    [[noreturn]] void fail(pugi::xml_node where, const std::string& what) const;
    // A fault of the node being configured (a reference to a missing node,
    // a number it cannot hold, a formula it cannot compile, ...): the node
    // loads but cannot be used.
    [[noreturn]] void defect(pugi::xml_node where, const std::string& what) const;
    // A link that plays no part in the node's value (category features,
    // selected features, invalidators, aliases): the node, or null with a
    // warning when the element names no node.
    NodeBase* optionalRef(NodeBase* n, pugi::xml_node e);
    // "Device description: <what> in node '<name>' (line <n>)".
    std::string describe(pugi::xml_node where, const std::string& what) const;
    int64_t toInt(NodeBase* n, pugi::xml_node e) const;
    double toFloat(NodeBase* n, pugi::xml_node e) const;
    int64_t attrInt(NodeBase* n, pugi::xml_node e, const char* attr) const;
    // A constant or a reference, depending on the element's name (Min/pMin
    // ...). A constant of an integer (integer set) needs a 64-bit integer
    // form; with exact set, one of the same number (no wrapping into the
    // sign bit, as register-sized values do).
    void numParam(NodeBase* n, pugi::xml_node e, NumParam& p, bool isRef, bool integer, bool exact = false);
    std::string lineInfo(pugi::xml_node where) const;
    mutable std::vector<size_t> m_LineStarts;  // offsets where lines begin, once needed
    mutable NodeBase* m_Current = nullptr;     // the node being configured

    NodeMapImpl& m_Map;
    const ParsedDescription& m_Desc;

private:
    struct Edge {
        uint32_t to;    // the node linked to
        uint32_t from;  // the node that links
    };
    void collect(pugi::xml_node parent);
    void addNode(NodePtr node);
    void indexNames();
    void checkCycles();
    void failCycles();
    void reverseLinks();
    void failDependents();
    void markFeatures();
    void markDefective(NodeBase* n, std::string text);
    std::vector<NodeBase*> m_Defective;   // nodes with a defect of their own, as found
    std::vector<std::string> m_Warnings;  // logged once the map is built
    int m_GroupDepth = 0;
    // Links by node position, gathered while nodes are configured.
    std::vector<Edge> m_RefEdges;       // grouped by 'from' in map order, each group in m_Refs order
    std::vector<uint32_t> m_RefStart;   // first of each node's m_RefEdges, and the end
    std::vector<Edge> m_WatchEdges;
    std::vector<Edge> m_SelectEdges;
    // Names by node position, for look-ups near the node being configured.
    std::vector<NameIndex::Key> m_Keys;
    std::vector<uint64_t> m_KeyHash;
    std::vector<const char*> m_NamePtr;
    uint32_t findIndex(std::string_view name, uint32_t near) const;
    // Programs compiled so far, by a hash of text and names.
    struct CompiledFormula {
        std::string_view text;
        const ArenaVec<std::string_view>* names;
        bool converter;
        bool integer;
        Formula formula;
        uint32_t next;  // next with the same hash bucket, or npos
    };
    std::vector<CompiledFormula> m_Compiled;
    std::vector<uint32_t> m_CompiledHead;
};

// Creates the node object for a description element (or null for StructReg,
// whose entries are created by the builder).
NodePtr createNode(NodeMapImpl* map, pugi::xml_node xml, const char* type, NodeName name);
NodePtr createStructEntry(NodeMapImpl* map, pugi::xml_node entry, pugi::xml_node structReg, NodeName name);
NodePtr createEnumEntry(NodeMapImpl* map, pugi::xml_node xml, NodeName name, NodeBase* enumeration);
// Stands for a node of a kind the engine does not build; it cannot be used.
NodePtr createUnusableNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
// Node kinds of older descriptions that the engine skips.
bool isUnsupportedNodeType(const char* type);

// Log category of the engine (load warnings).
constexpr const char* kLogCategory = "GenApi";

// True when the C string s equals the literal lit (inline, for short names).
inline bool same(const char* s, const char* lit)
{
    while (*lit)
        if (*s++ != *lit++)
            return false;
    return *s == '\0';
}

std::string trimmed(const char* s);
// s without leading and trailing blanks (space, tab, CR, LF).
std::string_view trimView(const char* s);
bool parseAccessMode(std::string_view v, EAccessMode& m);  // NI, NA, WO, RO or RW
bool parseVisibility(std::string_view v, EVisibility& m);
bool parseCachingMode(std::string_view v, ECachingMode& m);
const char* trimmedPtr(const char* s, std::string& storage);

// Used by the enumeration to reach its entries during configuration.
void addEnumEntry(NodeBase* enumeration, NodeBase* entry);

class PortNode;
PortNode* asPort(NodeBase* node);
void connectPort(PortNode* port, IPort* target);
// Gives a port its place among the map's ports (see m_PortsAsked).
void numberPort(PortNode* port, size_t index);
std::string_view portName(PortNode* port);

} // namespace detail
} // namespace GenApi_3_4
