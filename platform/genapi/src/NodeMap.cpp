// Node map, change propagation, callbacks and the description builder.
#include "Engine.h"
#include "RegisterCore.h"
#include "Xml.h"

#include <Log/CLog.h>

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
    // Testing n before reading s[n - 1] keeps text that is blank or empty from being read in front
    // of its start; such text ends with n at 0 and gives an empty string.
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
    return std::string(s, n);
}

// The same trimming as trimmed() without a copy. The view points into s, so it may be used only as
// long as that buffer lives; the builder applies it to texts and attribute values held in the XML
// tree, which stays in place while nodes are configured.
std::string_view trimView(const char* s)
{
    if (!s)
        return std::string_view();
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
    return std::string_view(s, n);
}

// The position in the table is the enumerator's value, so the order of the names must follow
// EAccessMode: "RO" matches at 3 and becomes static_cast<EAccessMode>(3). The match is exact in
// case and spacing, hence callers trim first. Without a match m is left as it was.
bool parseAccessMode(std::string_view v, EAccessMode& m)
{
    static const char* const names[] = {"NI", "NA", "WO", "RO", "RW"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        if (v == names[i]) {
            m = static_cast<EAccessMode>(i);
            return true;
        }
    return false;
}

// Works by table position like parseAccessMode(), from Beginner at 0 to Invisible at 3.
// GetVisibility() compares these values with >, so the order of the names also has to run from the
// most to the least visible level.
bool parseVisibility(std::string_view v, EVisibility& m)
{
    static const char* const names[] = {"Beginner", "Expert", "Guru", "Invisible"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        if (v == names[i]) {
            m = static_cast<EVisibility>(i);
            return true;
        }
    return false;
}

// By table position again: "WriteAround" is found at 2 and cast to the enumerator of that value.
// An unknown text returns false and leaves m alone.
bool parseCachingMode(std::string_view v, ECachingMode& m)
{
    static const char* const names[] = {"NoCache", "WriteThrough", "WriteAround"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        if (v == names[i]) {
            m = static_cast<ECachingMode>(i);
            return true;
        }
    return false;
}


El elementId(const char* name)
{
    // By length, then first character; the rest is compared at a known
    // length (names longer than any known one end the scan early).
    size_t len = 0;
    // The limit is the length of "ImposedAccessMode", the longest name in the switch. A longer
    // element name needs this number raised along with its own case, or the scan gives up with
    // Unknown before the switch is reached.
    while (name[len]) {
        if (++len > 17)
            return El::Unknown;
    }
    // Compares from the second character on, because the switch on name[0] has already matched the
    // first one. "pMin" is thus found by its length 4, its 'p' and the three bytes "Min". The n
    // given must equal the case label's length, which keeps memcmp within the name.
    auto is = [name](const char* lit, size_t n) { return std::memcmp(name + 1, lit + 1, n - 1) == 0; };
    switch (len) {
    case 3:
        switch (name[0]) {
        case 'B':
            if (is("Bit", 3))
                return El::Bit;
            break;
        case 'I':
            if (is("Inc", 3))
                return El::Inc;
            break;
        case 'L':
            if (is("LSB", 3))
                return El::LSB;
            break;
        case 'M':
            if (is("Min", 3))
                return El::Min;
            if (is("Max", 3))
                return El::Max;
            if (is("MSB", 3))
                return El::MSB;
            break;
        }
        break;
    case 4:
        switch (name[0]) {
        case 'S':
            if (is("Sign", 4))
                return El::Sign;
            break;
        case 'U':
            if (is("Unit", 4))
                return El::Unit;
            break;
        case 'p':
            if (is("pMin", 4))
                return El::pMin;
            if (is("pMax", 4))
                return El::pMax;
            if (is("pInc", 4))
                return El::pInc;
            break;
        }
        break;
    case 5:
        switch (name[0]) {
        case 'S':
            if (is("Slope", 5))
                return El::Slope;
            break;
        case 'V':
            if (is("Value", 5))
                return El::Value;
            break;
        case 'p':
            if (is("pPort", 5))
                return El::pPort;
            break;
        }
        break;
    case 6:
        switch (name[0]) {
        case 'L':
            if (is("Length", 6))
                return El::Length;
            break;
        case 'p':
            if (is("pError", 6))
                return El::pError;
            if (is("pAlias", 6))
                return El::pAlias;
            if (is("pValue", 6))
                return El::pValue;
            if (is("pIndex", 6))
                return El::pIndex;
            break;
        }
        break;
    case 7:
        switch (name[0]) {
        case 'A':
            if (is("Address", 7))
                return El::Address;
            break;
        case 'C':
            if (is("ChunkID", 7))
                return El::ChunkID;
            break;
        case 'D':
            if (is("DocuURL", 7))
                return El::DocuURL;
            break;
        case 'E':
            if (is("EventID", 7))
                return El::EventID;
            break;
        case 'F':
            if (is("Formula", 7))
                return El::Formula;
            break;
        case 'O':
            if (is("OnValue", 7))
                return El::OnValue;
            break;
        case 'T':
            if (is("ToolTip", 7))
                return El::ToolTip;
            break;
        case 'p':
            if (is("pLength", 7))
                return El::pLength;
            break;
        }
        break;
    case 8:
        switch (name[0]) {
        case 'C':
            if (is("Cachable", 8))
                return El::Cachable;
            if (is("Constant", 8))
                return El::Constant;
            break;
        case 'I':
            if (is("IsLinear", 8))
                return El::IsLinear;
            break;
        case 'O':
            if (is("OffValue", 8))
                return El::OffValue;
            break;
        case 'S':
            if (is("Symbolic", 8))
                return El::Symbolic;
            break;
        case 'p':
            if (is("pFeature", 8))
                return El::pFeature;
            if (is("pAddress", 8))
                return El::pAddress;
            if (is("pChunkID", 8))
                return El::pChunkID;
            break;
        }
        break;
    case 9:
        switch (name[0]) {
        case 'E':
            if (is("Extension", 9))
                return El::Extension;
            if (is("Endianess", 9))
                return El::Endianess;
            if (is("EnumEntry", 9))
                return El::EnumEntry;
            break;
        case 'F':
            if (is("FormulaTo", 9))
                return El::FormulaTo;
            break;
        case 'p':
            if (is("pIsLocked", 9))
                return El::pIsLocked;
            if (is("pSelected", 9))
                return El::pSelected;
            if (is("pVariable", 9))
                return El::pVariable;
            break;
        }
        break;
    case 10:
        switch (name[0]) {
        case 'A':
            if (is("AccessMode", 10))
                return El::AccessMode;
            break;
        case 'E':
            if (is("Expression", 10))
                return El::Expression;
            break;
        case 'S':
            if (is("Streamable", 10))
                return El::Streamable;
            break;
        case 'V':
            if (is("Visibility", 10))
                return El::Visibility;
            break;
        case 'p':
            if (is("pCastAlias", 10))
                return El::pCastAlias;
            if (is("pValueCopy", 10))
                return El::pValueCopy;
            break;
        }
        break;
    case 11:
        switch (name[0]) {
        case 'D':
            if (is("Description", 11))
                return El::Description;
            if (is("DisplayName", 11))
                return El::DisplayName;
            break;
        case 'F':
            if (is("FormulaFrom", 11))
                return El::FormulaFrom;
            break;
        case 'P':
            if (is("PollingTime", 11))
                return El::PollingTime;
            break;
        case 'S':
            if (is("StructEntry", 11))
                return El::StructEntry;
            break;
        }
        break;
    case 12:
        switch (name[0]) {
        case 'C':
            if (is("CommandValue", 12))
                return El::CommandValue;
            break;
        case 'I':
            if (is("IsDeprecated", 12))
                return El::IsDeprecated;
            break;
        case 'N':
            if (is("NumericValue", 12))
                return El::NumericValue;
            break;
        case 'V':
            if (is("ValueIndexed", 12))
                return El::ValueIndexed;
            if (is("ValueDefault", 12))
                return El::ValueDefault;
            break;
        case 'p':
            if (is("pIsAvailable", 12))
                return El::pIsAvailable;
            if (is("pInvalidator", 12))
                return El::pInvalidator;
            break;
        }
        break;
    case 13:
        switch (name[0]) {
        case 'I':
            if (is("IntSwissKnife", 13))
                return El::IntSwissKnife;
            break;
        case 'S':
            if (is("SwapEndianess", 13))
                return El::SwapEndianess;
            break;
        case 'V':
            if (is("ValidValueSet", 13))
                return El::ValidValueSet;
            break;
        case 'p':
            if (is("pBlockPolling", 13))
                return El::pBlockPolling;
            if (is("pValueIndexed", 13))
                return El::pValueIndexed;
            if (is("pValueDefault", 13))
                return El::pValueDefault;
            if (is("pCommandValue", 13))
                return El::pCommandValue;
            break;
        }
        break;
    case 14:
        switch (name[0]) {
        case 'C':
            if (is("CacheChunkData", 14))
                return El::CacheChunkData;
            break;
        case 'I':
            if (is("IsSelfClearing", 14))
                return El::IsSelfClearing;
            break;
        case 'R':
            if (is("Representation", 14))
                return El::Representation;
            break;
        case 'p':
            if (is("pIsImplemented", 14))
                return El::pIsImplemented;
            break;
        }
        break;
    case 15:
        switch (name[0]) {
        case 'D':
            if (is("DisplayNotation", 15))
                return El::DisplayNotation;
            break;
        }
        break;
    case 16:
        switch (name[0]) {
        case 'D':
            if (is("DisplayPrecision", 16))
                return El::DisplayPrecision;
            break;
        }
        break;
    case 17:
        switch (name[0]) {
        case 'I':
            if (is("ImposedAccessMode", 17))
                return El::ImposedAccessMode;
            break;
        }
        break;
    }
    // Unknown is no error here: configure() passes such an element to the node's own
    // configureElement() and, if that does not want it either, looks at its name only to find out
    // whether it is a reference.
    return El::Unknown;
}

// ---------------------------------------------------------------------------
// Direct reading of the XML tree (see Xml.h)

namespace xml {

// Decides whether the tree may be read through the raw record types: parses a small sample and
// compares every record with what the library's own calls return for it. The sample holds
// attributes, plain text, a CDATA section, an element without children and text mixed with
// elements, so that null and set pointers both occur.
bool layoutChecked()
{
    static const char sample[] =
        "<r a=\"1\" bb=\"two\"><x>t</x><y><![CDATA[c]]></y><z k=\"v\"/>m<w>p<q/>s</w></r>";
    pugi::xml_document doc;
    if (!doc.load_buffer(sample, sizeof(sample) - 1, pugi::parse_default | pugi::parse_embed_pcdata,
                         pugi::encoding_utf8))
        return false;
    // Every node and attribute as the library sees it and through the mirror.
    bool ok = true;
    auto same = [](const void* a, const void* b) { return a == b; };
    // The lambda takes itself as its first parameter because a lambda has no name to call itself
    // by. The depth test bounds the recursion; the sample is only a few levels deep, so reaching
    // it means a failed check.
    auto checkNode = [&](auto& self, pugi::xml_node n, int depth) -> void {
        RawNode* r = raw(n);
        if (!r || depth > 8) {
            ok = false;
            return;
        }
        ok = ok && (r->header & kTypeMask) == static_cast<uintptr_t>(n.type());
        // The library returns an empty string for a record without a name or value, where the raw
        // pointer is null. So a null pointer must go with "" and a set one must be the very same
        // address, not just equal text.
        ok = ok && (r->name ? same(r->name, n.name()) : *n.name() == 0);
        ok = ok && (r->value ? same(r->value, n.value()) : *n.value() == 0);
        ok = ok && same(r->parent, raw(n.parent())) && same(r->firstChild, raw(n.first_child())) &&
             same(r->next, raw(n.next_sibling()));
        pugi::xml_attribute a = n.first_attribute();
        RawAttr* ra = r->firstAttr;
        // Stop at the first difference: a mirror that does not match must
        // not be followed any further.
        for (; a && ra && ok; a = a.next_attribute(), ra = ra->next) {
            ok = ok && same(ra, __builtin_bit_cast(void*, a)) && ra->name && ra->value &&
                 same(ra->name, a.name()) && same(ra->value, a.value());
        }
        // Both lists must end together. An attribute left over on either side means that the raw
        // chain and the library disagree on its length.
        ok = ok && !a && !ra;
        ok = ok && std::strcmp(rawText(r), n.child_value()) == 0;
        for (pugi::xml_node c = n.first_child(); c && ok; c = c.next_sibling())
            self(self, c, depth + 1);
    };
    for (pugi::xml_node c = doc.first_child(); c && ok; c = c.next_sibling())
        checkNode(checkNode, c, 0);
    return ok && raw(doc.document_element()) == raw(doc.first_child()) &&
           std::strcmp(doc.document_element().child("y").child_value(), "c") == 0 &&
           std::strcmp(doc.document_element().child("x").child_value(), "t") == 0;
}

// The mirror was written for the record layout of this library version;
// any other version is read through the library calls.
#if PUGIXML_VERSION == 1130
const bool g_Direct = layoutChecked();
#else
const bool g_Direct = false;
#endif

} // namespace xml

// ---------------------------------------------------------------------------
// Callback handles (process wide, so that Deregister(handle) finds its node)

namespace {
// Guards handles(). RegisterCallback() and DeregisterCallback() take it while they hold the map
// lock, so it must not be held while a map lock is being taken. That is why Deregister() lets go
// of it before it calls the node.
std::mutex g_HandleMutex;
// Maps each handle, which is the callback's address, to the node it was registered on. As a local
// static the table is built at the first call, so it does not depend on the order in which globals
// are initialized.
std::unordered_map<CallbackHandleType, NodeBase*>& handles()
{
    static std::unordered_map<CallbackHandleType, NodeBase*> h;
    return h;
}
} // namespace

// ---------------------------------------------------------------------------
// Guards

MapGuard::MapGuard(NodeMapImpl* map) : m_Map(map) { m_Map->enter(); }
// If this is the outermost guard, leave() also runs the postponed callbacks. A method that returns
// a value has worked it out by then, since a return expression is evaluated before locals are
// destroyed.
MapGuard::~MapGuard() { m_Map->leave(); }

void DepthGuard::tooDeep(const NodeBase* node)
{
    // Gives back the level counted for the node that is refused; otherwise the map's depth count
    // would stay one too high after the throw and later evaluations would reach the limit earlier.
    --m_Map->m_EvalDepth;
    // Cycles fail their nodes at load; only a chain this deep gets here.
    throw GENERIC_EXCEPTION("Evaluation of node '%s' goes deeper than %d nodes", node->name().c_str(), kMaxDepth);
}

// Numbers the question about the node's access mode, 1 being the outermost. A number other than
// zero on the node says that its mode is being worked out right now; access() tests this first, so
// a node never gets a second frame over its first.
AccessFrame::AccessFrame(NodeMapImpl* map, NodeBase* node) : m_Map(map), m_Node(node)
{
    node->m_AccessFrame = ++map->m_AccessDepth;
}

// Say A is asked in frame 1, B within it in frame 2, and B asks A again: access() sets
// m_ProvisionalFrom to 1. When B's frame ends, 1 >= 2 is false and B's answer still counts as
// provisional. When A's frame ends, 1 >= 1 holds and the mark is removed. The comparison needs
// m_AccessFrame, so that is cleared last.
AccessFrame::~AccessFrame()
{
    // The question asked again was this one (or one inside it): the answers
    // worked out from now on no longer rest on its stand-in.
    if (m_Map->m_ProvisionalFrom >= m_Node->m_AccessFrame)
        m_Map->m_ProvisionalFrom = NodeMapImpl::kNoFrame;
    // The outermost question is answered: the next one reads the registers
    // the map does not keep again.
    if (--m_Map->m_AccessDepth == 0 && !m_Map->m_QuestionReads.empty())
        m_Map->questionDone();
    m_Node->m_AccessFrame = 0;
}

// The depth is counted after the lock is taken, so the lock guards it. The lock has to admit the
// same thread again: guarded methods call each other, and Connect(pPort) calls the named Connect()
// with the lock already held.
void NodeMapImpl::enter()
{
    m_Lock.Lock();
    ++m_LockDepth;
}

// Gives back one level. Inner levels, and an outermost one with nothing pending, just unlock.
// Callbacks of type cbPostOutsideLock wait for the outermost level, because only then does the
// thread really let go of the lock.
void NodeMapImpl::leave()
{
    if (--m_LockDepth > 0 || m_PendingNodes.empty()) {
        m_Lock.Unlock();
        return;
    }
    // Outermost exit with callbacks due: collect them, release the lock, call.
    std::vector<std::shared_ptr<CNodeCallback>> calls;
    // The list is swapped out before anything is called, so a callback that changes nodes again
    // fills a fresh list, which its own outermost leave() works through.
    std::vector<NodeBase*> nodes;
    nodes.swap(m_PendingNodes);
    for (NodeBase* n : nodes) {
        // Cleared while the lock is still held. A change that comes after the unlock must find the
        // flag down, or changed() would take the node for queued and its callbacks would miss that
        // change.
        n->m_Pending = false;
        for (auto& cb : n->m_Callbacks)
            if (cb->GetCallbackType() == cbPostOutsideLock)
                calls.push_back(cb);
    }
    // From here on the calls vector keeps the callbacks alive by shared ownership, so another
    // thread may deregister one in the meantime without destroying it under the call.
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

// Removes the handles of callbacks that are still registered, so that Deregister() cannot find a
// node of a map that is gone. A map that never had a callback has nothing in the table and skips
// the process-wide mutex and the walk over its nodes.
NodeMapImpl::~NodeMapImpl()
{
    if (!m_HadCallbacks.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    for (auto& n : m_Nodes)
        for (auto& cb : n->m_Callbacks)
            handles().erase(reinterpret_cast<CallbackHandleType>(cb.get()));
}

// Tries the name as given, then drops one leading "Std::" or "Cust::" and tries again: "Std::Gain"
// fails as a whole and is found as "Gain". The prefix is dropped, not compared with the node's
// namespace. Every further round shortens the name, so the loop ends.
NodeBase* NodeMapImpl::find(std::string_view name) const
{
    for (;;) {
        uint32_t i = m_ByName.find(name);
        if (i != NameIndex::npos)
            return m_Nodes[i].get();
        if (name.substr(0, 5) == "Std::")
            name.remove_prefix(5);
        else if (name.substr(0, 6) == "Cust::")
            name.remove_prefix(6);
        else
            return nullptr;
    }
}

void NodeMapImpl::GetNodes(NodeList_t& Nodes) const
{
    Nodes.clear();
    Nodes.reserve(m_Nodes.size());
    for (auto& n : m_Nodes)
        Nodes.push_back(n.get());
}

INode* NodeMapImpl::GetNode(const gcstring& Name) const { return find(std::string_view(Name)); }

// Reads the node's integer and, if the read went past the caches, notes what it meant, so that an
// answer built on it can be checked later by stillMeant(). With truth set just zero or not zero is
// noted: a switch that reads 5 is noted as 1, and a later 7 still means the same. The caller gets
// the plain value in both cases.
int64_t NodeMapImpl::meant(NodeBase* n, bool truth)
{
    const uint64_t reads = m_VolatileReads;
    int64_t v;
    ++m_Noting;
    try {
        v = n->getInt(false, false);
    } catch (...) {
        // m_Noting must come down on the failing way out too; left raised, it would make the map
        // look as if a noted read were still going on.
        --m_Noting;
        throw;
    }
    --m_Noting;
    // The count of volatile reads tells whether anything inside getInt() was read anew. If it
    // stands where it was, the value came from kept data and needs no meaning; outside of any work
    // there is no answer to attach one to.
    if (m_VolatileReads != reads && m_Working > 0)
        note(n, truth ? (v != 0) : v, truth);
    return v;
}

void NodeMapImpl::note(NodeBase* n, int64_t value, bool truth)
{
    // Answers that rest on many meanings are worked out again instead.
    constexpr size_t kMaxMeanings = 256;
    // Starts at m_MeantFrom, so that just the entries of the present piece of work are compared;
    // earlier ones belong to work around it. The same node may be listed twice, once for its truth
    // and once for its number, as these are different claims.
    for (size_t i = m_MeantFrom; i < m_Meant.size(); ++i) {
        const Meaning& m = m_Meant[i];
        if (m.node == n && m.truth == truth) {
            // Read again past the caches within the same work with another
            // meaning: nothing to rest on.
            if (m.value != value)
                unkept();
            return;
        }
    }
    // The limit counts the whole list, including the entries of enclosing work, and is tested
    // after the search, so a meaning that is already listed is still accepted when the list is
    // full.
    if (m_Meant.size() >= kMaxMeanings) {
        unkept();
        return;
    }
    m_Meant.push_back(Meaning{n, value, truth});
}

// Tells whether an answer kept with these meanings still holds, by reading each node again and
// reducing its value the way it was reduced when noted. Reading through meant() also notes the
// meanings for the work now going on, which then rests on them as well. An empty list holds
// without any read.
bool NodeMapImpl::stillMeant(const Meanings& meanings)
{
    for (const Meaning& m : meanings) {
        int64_t v;
        try {
            v = meant(m.node, m.truth);
        } catch (const GenICam::GenericException&) {
            return false;  // worked out again, where the read fails as it does
        }
        if ((m.truth ? (v != 0) : v) != m.value)
            return false;
    }
    return true;
}

// Finds bytes already read during the present access question, by exactly the same port, address
// and length; a part of a longer read does not match. The pointer goes into m_QuestionBytes and
// holds only until the next keepQuestionRead(), whose insertion can move the buffer.
const uint8_t* NodeMapImpl::questionRead(const PortNode* port, int64_t address, int64_t length) const
{
    for (const QuestionRead& r : m_QuestionReads)
        if (r.port == port && r.address == address && r.length == length)
            return m_QuestionBytes.data() + r.at;
    return nullptr;
}

// Appends the bytes to one common buffer and keeps their offset, as a pointer would break when the
// buffer grows. After reads of 4 and 8 bytes the next one starts at 12. The source must not lie in
// that same buffer.
void NodeMapImpl::keepQuestionRead(const PortNode* port, int64_t address, const uint8_t* bytes, int64_t length)
{
    const size_t at = m_QuestionBytes.size();
    m_QuestionBytes.insert(m_QuestionBytes.end(), bytes, bytes + length);
    m_QuestionReads.push_back(QuestionRead{port, address, length, at});
}

// Drops the caches of the nodes that build() listed as having one of their own. It does not go
// through changed(), so nothing is queued for callbacks here.
void NodeMapImpl::InvalidateNodes() const
{
    AutoLock lock(m_Lock);
    stateChanged();
    for (NodeBase* n : m_Cached)
        n->invalidateOwn();
}

bool NodeMapImpl::Connect(IPort* pPort, const gcstring& PortName) const
{
    AutoLock lock(m_Lock);
    for (PortNode* p : m_Ports) {
        if (portName(p) == std::string_view(PortName)) {
            // The change first: a read without the lock that finds the new
            // target finds the new generation too.
            stateChanged();
            connectPort(p, pPort);
            // Cached values were read from the previous target and say nothing about the new one,
            // so all of them are dropped before the lock is released.
            for (NodeBase* n : m_Cached)
                n->invalidateOwn();
            return true;
        }
    }
    return false;
}

// Without a name the port called "Device" is tried first. If there is none and the map has exactly
// one port, that one is meant whatever its name. With two or more ports and no "Device" the choice
// would be arbitrary, so the result is false and nothing is connected.
bool NodeMapImpl::Connect(IPort* pPort) const
{
    AutoLock lock(m_Lock);
    if (Connect(pPort, "Device"))
        return true;
    if (m_Ports.size() == 1) {
        stateChanged();
        connectPort(m_Ports.front(), pPort);
        for (NodeBase* n : m_Cached)
            n->invalidateOwn();
        return true;
    }
    return false;
}

// Spreads a change in three passes: walk breadth first over the dependants and drop their caches,
// queue the touched nodes for leave(), then run the inside-lock callbacks. The order matters, as a
// callback that reads a dependent node must already find its old value gone. The map lock must be
// held.
void NodeMapImpl::changed(NodeBase* node, bool includeSelf)
{
    stateChanged();
    // A new epoch makes the marks of all earlier walks stale without resetting them. Zero is left
    // out when the counter wraps, so a mark of zero never counts as visited.
    if (++m_Epoch == 0)
        m_Epoch = 1;
    std::vector<NodeBase*> queue;
    queue.push_back(node);
    node->m_Mark = m_Epoch;
    std::vector<NodeBase*> touched;
    // The queue grows while it is walked, so it is accessed by index; push_back may move the
    // elements. The mark is set when a node is queued, so each node enters once even if the
    // dependants form a loop or meet again.
    for (size_t i = 0; i < queue.size(); ++i) {
        NodeBase* n = queue[i];
        if (n != node || includeSelf) {
            // The starting node keeps its cache: that is its caller's business. InvalidateNode()
            // and rangeWritten() have dropped it before calling, while Poll() has just filled it
            // and wants it kept.
            if (n != node)
                n->invalidateOwn();
            touched.push_back(n);
        }
        for (NodeBase* d : n->dependents()) {
            if (d->m_Mark != m_Epoch) {
                d->m_Mark = m_Epoch;
                queue.push_back(d);
            }
        }
    }
    for (NodeBase* n : touched) {
        // The flag stays up until leave() takes the list, so several changes under one outermost
        // lock lead to one outside-lock call per callback.
        if (!n->m_Pending) {
            n->m_Pending = true;
            m_PendingNodes.push_back(n);
        }
    }
    for (NodeBase* n : touched) {
        // Goes by index, reads the size anew in each round and holds its own reference to the
        // callback, because the call may register or deregister callbacks on this very node.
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

// Puts a node on the list of filled caches that rangeWritten() searches. The flag keeps it there
// at most once; rangeWritten() clears it when it takes the node off.
void NodeMapImpl::cacheFilled(NodeBase* node)
{
    if (!node->m_RangeListed && !node->failed()) {
        node->m_RangeListed = true;
        m_FilledRanges.push_back(node);
    }
}

// Only the caches filled since they were last found invalid can hold bytes
// of the range, so only those are looked at (a write of a file chunk would
// otherwise visit every register of the map); the ones found invalid leave
// the list. The overlapping ones are dropped and reported in the order of
// the map's nodes.
void NodeMapImpl::rangeWritten(NodeBase* writer, const PortNode* port, int64_t address, int64_t length)
{
    std::vector<NodeBase*> hit;
    // Fills the gap with the last entry instead of shifting the rest. The loop below must then
    // stay at the same position, as an entry not yet looked at has moved there; that is why both
    // callers continue without ++at.
    auto unlist = [this](size_t at) {
        m_FilledRanges[at]->m_RangeListed = false;
        m_FilledRanges[at] = m_FilledRanges.back();
        m_FilledRanges.pop_back();
    };
    for (size_t at = 0; at < m_FilledRanges.size();) {
        NodeBase* n = m_FilledRanges[at];
        if (!n->ownCacheValid()) {
            unlist(at);
            continue;
        }
        const PortNode* p = nullptr;
        int64_t a = 0, l = 0;
        // Half-open ranges on the same port overlap when each starts before the other ends. A
        // write of 4 bytes at 0x100 hits a cache of 4 bytes at 0x102, since 0x102 < 0x104 and
        // 0x100 < 0x106; one at 0x104 is just past the end and stays. The writer is left out and
        // keeps its cache.
        if (n != writer && n->cachedRange(p, a, l) && p == port && a < address + length && address < a + l) {
            n->invalidateOwn();
            hit.push_back(n);
            unlist(at);
            continue;
        }
        ++at;
    }
    // The removal by swapping leaves m_FilledRanges in no fixed order, hence the sort. The changes
    // are reported after the loop because changed() runs callbacks, which may read registers and
    // so alter the list that was being walked.
    std::sort(hit.begin(), hit.end(), [](const NodeBase* x, const NodeBase* y) { return x->m_Index < y->m_Index; });
    for (NodeBase* n : hit)
        changed(n);
}

// Adds the elapsed time, in the unit of <PollingTime>, to every polled node and refreshes those
// that are due. With a polling time of 1000 and calls of 400 a node reaches 400, 800 and then
// 1200, which is due; it starts again at 0, not at 200.
void NodeMapImpl::Poll(int64_t ElapsedTime)
{
    MapGuard guard(this);
    for (NodeBase* n : m_Polled) {
        n->m_PollElapsed += ElapsedTime;
        if (n->m_PollElapsed < n->m_PollingTime)
            continue;
        n->m_PollElapsed = 0;
        stateChanged();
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
            // Goes down the links to the nodes this one reads, the opposite way to changed().
            // Refreshing without this would work the value out again from the cached registers
            // below it.
            for (NodeBase* r : x->m_Refs) {
                if (r->m_Mark != m_Epoch) {
                    r->m_Mark = m_Epoch;
                    stack.push_back(r);
                }
            }
        }
        // A node that cannot be read now must not stop the polling of those after it. Its
        // dependants are still told, since the cached values underneath have been dropped in
        // either case.
        try {
            n->refresh();
        } catch (...) {
        }
        changed(n);
    }
}

// ---------------------------------------------------------------------------
// NodeBase: common behaviour

NodeBase::NodeBase(NodeMapImpl* map, pugi::xml_node xml, NodeName name) : m_Map(map), m_Xml(xml), m_Name(name) {}

// Runs the destructor and frees no memory, so the storage of a node has to belong to something
// that outlives its pointer.
void NodeDestroy::operator()(NodeBase* n) const { n->~NodeBase(); }

NodeBase::~NodeBase() = default;

// Throws the reason why the node cannot be used. A defect without via is the node's own and its
// text is used as it is. Otherwise the message names the next node on the way and ends with the
// text of the root, where the trouble started.
void NodeBase::raiseDefect() const
{
    auto it = m_Map->m_Defects.find(this);
    if (it == m_Map->m_Defects.end())
        throw GENERIC_EXCEPTION("Node '%s' cannot be used", m_Name.c_str());
    const NodeMapImpl::Defect& d = it->second;
    // The text goes through "%s" because it quotes names and values of the description; a percent
    // sign in them must not be taken for a format.
    if (!d.via)
        throw GENERIC_EXCEPTION("%s", d.text.c_str());
    auto root = m_Map->m_Defects.find(d.root);
    throw GENERIC_EXCEPTION("Node '%s' depends on node '%s', which cannot be used: %s", m_Name.c_str(),
                            d.via->name().c_str(),
                            root != m_Map->m_Defects.end() ? root->second.text.c_str() : "");
}

gcstring NodeBase::GetName(bool FullQualified) const
{
    if (!FullQualified)
        return gcstring(m_Name.c_str(), m_Name.size());
    // find() strips these same prefixes, so a fully qualified name can be used to look the node up
    // again.
    return (m_NameSpace == Standard ? "Std::" : "Cust::") + m_Name;
}

// An imposed visibility can restrict but not widen: Guru over a node's own Expert gives Guru,
// while Beginner over Expert leaves Expert.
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
gcstring NodeBase::GetDisplayName() const
{
    // Without a <DisplayName> the node's name is shown. Unlike the tool tip and the description,
    // this text does not depend on m_SuppressStrings.
    return *m_DisplayName ? gcstring(m_DisplayName) : gcstring(m_Name.c_str(), m_Name.size());
}
gcstring NodeBase::GetDeviceName() const { return m_Map->m_DeviceName; }
INodeMap* NodeBase::GetNodeMap() const { return m_Map; }

EAccessMode NodeBase::GetAccessMode() const
{
    MapGuard g(m_Map);
    // The method is const to its callers, but working out the mode writes to the node and the map,
    // for instance the frame number, so constness is cast away under the lock.
    return const_cast<NodeBase*>(this)->access();
}

// A switch whose own mode is not readable counts as off without its value being read.
bool NodeBase::truth(NodeBase* n) { return GenApi::IsReadable(n->access()) && switchOn(n); }

bool NodeBase::switchOn(NodeBase* n)
{
    try {
        return m_Map->meant(n, true) != 0;
    } catch (const GenICam::GenericException&) {
        // Off for now; the next question reads it again.
        m_Map->unkept();
        return false;
    }
}

// Applies pIsImplemented and then pIsAvailable. A switch that is itself NI or reads as zero makes
// the node NI, one that is merely unreadable makes it NA; pIsAvailable gives NA when it is off.
// _UndefinedAccesMode as result means that the switches leave the question to baseAccess().
EAccessMode NodeBase::switchedAccess()
{
    if (m_pIsImplemented) {
        // A switch that is there but cannot be read leaves the node there,
        // not available.
        EAccessMode s = m_pIsImplemented->access();
        if (s == NI)
            return NI;
        if (!GenApi::IsReadable(s))
            return NA;
        if (!switchOn(m_pIsImplemented))
            return NI;
    }
    if (m_pIsAvailable && !truth(m_pIsAvailable))
        return NA;
    return _UndefinedAccesMode;
}

EAccessMode NodeBase::access()
{
    // Asked again while it is being worked out (an entry's switch that reads
    // its own enumeration, say): the inner question takes the node as
    // readable and writable, the outer one finishes with what the rest says.
    if (m_AccessFrame) {
        m_Map->m_ProvisionalFrom = std::min(m_Map->m_ProvisionalFrom, m_AccessFrame);
        return RW;
    }
    DepthGuard depth(m_Map, this);
    // The short way for a node without switches, before any frame is opened. The kept mode does
    // not include the imposed one, which is combined afresh on each call, so ImposeAccessMode()
    // takes effect without dropping what is kept.
    if (m_KeepsAccess && !m_pIsImplemented && !m_pIsAvailable && !m_pIsLocked) {
        EAccessMode known;
        if (keptBaseAccess(known))
            return combineAccess(known, m_Imposed);
    }
    AccessFrame frame(m_Map, this);
    if (m_pIsImplemented || m_pIsAvailable) {
        EAccessMode switched = switchedAccess();
        if (switched != _UndefinedAccesMode)
            return switched;
    }
    EAccessMode m = baseAccess();
    // The lock is asked only when the mode so far allows writing, since a lock takes nothing from
    // a node that is not writable. This spares reading the locking node. An RW node whose lock
    // reads 1 is thereby combined with RO.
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

// The value accessors of the base class stand for node kinds without such a value and throw; kinds
// that have one override them.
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
    // The comparison of value with itself is false for NaN alone. The bounds lie slightly inside
    // the 64-bit range, about 9.223e18, so that the cast below stays defined even after 0.5 has
    // been added.
    if (!(value == value) || value > 9.2e18 || value < -9.2e18)
        throw OUT_OF_RANGE_EXCEPTION("Value %g does not fit node '%s'", value, m_Name.c_str());
    // Rounds to the nearest integer with halves going away from zero: 2.5 becomes 3 and -2.5
    // becomes -3. The cast cuts toward zero, which is why the 0.5 takes the sign of the value.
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
// A readable node without a text form gives an empty string instead of an error, so listing all
// nodes does not stumble over it. Setting such a node from text does throw.
std::string NodeBase::valueToString(bool, bool) { return std::string(); }
void NodeBase::valueFromString(const std::string&, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' cannot be set from text", m_Name.c_str());
}

gcstring NodeBase::ToString(bool Verify, bool IgnoreCache)
{
    MapGuard g(m_Map);
    // The access check and the read run under one guard, so the mode found here still applies when
    // the value is fetched.
    requireReadable();
    return valueToString(Verify, IgnoreCache);
}

void NodeBase::FromString(const gcstring& ValueStr, bool Verify)
{
    MapGuard g(m_Map);
    requireWritable();
    valueFromString(ValueStr, Verify);
}

// A node with its own cache answers for itself. Any other node counts as valid as long as no node
// it refers to directly has an invalid cache; links further down are not followed.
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
    // changed() leaves the cache of its starting node alone, so it has to be dropped here, and
    // before the callbacks that changed() runs.
    invalidateOwn();
    m_Map->changed(this);
}

bool NodeBase::IsCachable() const { return GetCachingMode() != NoCache; }

ECachingMode NodeBase::GetCachingMode() const
{
    MapGuard g(m_Map);
    if (hasOwnCache())
        return ownCachingMode();
    // A node without a cache takes its mode from the nodes it reads directly: a single NoCache
    // among them makes it NoCache, otherwise it is WriteThrough. WriteAround is not passed on.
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
        Children.assign(parents().begin(), parents().end());
        break;
    case ctInvalidatingChildren:
        Children.assign(m_Invalidators.begin(), m_Invalidators.end());
        break;
    case ctDependingNodes:
        Children.assign(dependents().begin(), dependents().end());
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
            // The walk down the reading links stops at the first node with its own cache on each
            // path and lists it. The starting node is passed through even if it has a cache, so a
            // register is not listed as its own terminal node.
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
        // Any other link type, reading children included, is answered by the node itself through
        // readingChildren().
        readingChildren(Children);
        break;
    }
}

void NodeBase::GetParents(NodeList_t& Parents, ELinkType) const
{
    MapGuard g(m_Map);
    Parents.assign(parents().begin(), parents().end());
}

CallbackHandleType NodeBase::RegisterCallback(CNodeCallback* pCallback)
{
    if (!pCallback)
        throw INVALID_ARGUMENT_EXCEPTION("Null callback for node '%s'", m_Name.c_str());
    MapGuard g(m_Map);
    // Noted for the map's destructor, which removes handles only if this was ever set. It is not
    // taken back when the callbacks are deregistered.
    m_Map->m_HadCallbacks.store(true, std::memory_order_relaxed);
    // The node takes over the callback and ends it through Destroy() once the last reference goes,
    // which may be one held by a callback run. One object must therefore not be registered twice,
    // as each registration would become an owner of its own.
    m_Callbacks.emplace_back(pCallback, [](CNodeCallback* c) { c->Destroy(); });
    auto h = reinterpret_cast<CallbackHandleType>(pCallback);
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    handles()[h] = this;
    return h;
}

bool NodeBase::DeregisterCallback(CallbackHandleType hCallback)
{
    // Declared outside the guarded block so that the last reference is given up after the map lock
    // is released; Destroy() then runs without the lock, unless a caller holds it.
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
        // A handle that belongs to another node is not found here, and the handle table is left
        // untouched.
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
    // Adds a name unless it is already listed, so that repeated elements and those found in both
    // the entry and its StructReg appear once, at the place of their first occurrence.
    auto add = [&](const char* n) {
        if (std::find(PropertyNames.begin(), PropertyNames.end(), n) == PropertyNames.end())
            PropertyNames.emplace_back(n);
    };
    add("Name");
    for (pugi::xml_attribute a : m_Xml.attributes())
        add(a.name());
    // An entry of a StructReg shares the elements of that register, so they count as its own
    // properties. The StructEntry elements there are left out, as they are the sibling nodes.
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
    // Answered from the node rather than the XML, as the two can differ: an enumeration entry is
    // called "EnumEntry_<enumeration>_<entry>" in the map but carries the short name in its
    // attribute.
    if (PropertyName == "Name") {
        ValueStr = m_Name.str();
        return true;
    }
    if (pugi::xml_attribute a = m_Xml.attribute(PropertyName.c_str())) {
        ValueStr = a.value();
        return true;
    }
    bool found = false;
    // Joins elements of the same name with tabs: two <pSelected> elements holding A and B give
    // "A\tB". Their attributes are collected apart from that as name=value, also separated by
    // tabs.
    auto scan = [&](pugi::xml_node parent) {
        for (pugi::xml_node c : parent.children(PropertyName.c_str())) {
            if (found)
                ValueStr += "\t";
            ValueStr += trimmed(xml::text(c));
            for (pugi::xml_attribute a : c.attributes()) {
                if (!AttributeStr.empty())
                    AttributeStr += "\t";
                AttributeStr += std::string(a.name()) + "=" + a.value();
            }
            found = true;
        }
    };
    scan(m_Xml);
    // The shared elements of the StructReg are consulted only if the entry has none of that name
    // itself, so values of the two levels are not mixed.
    if (!found && m_ParentXml && PropertyName != "StructEntry")
        scan(m_ParentXml);
    return found;
}

void NodeBase::ImposeAccessMode(EAccessMode ImposedAccessMode)
{
    MapGuard g(m_Map);
    // Combined with what is imposed already, including an <ImposedAccessMode> from the
    // description, instead of replacing it. The dependants are told, since their own modes may
    // rest on this one.
    m_Imposed = combineAccess(m_Imposed, ImposedAccessMode);
    m_Map->changed(this);
}

void NodeBase::ImposeVisibility(EVisibility ImposedVisibility)
{
    MapGuard g(m_Map);
    // Replaces the earlier imposed value, unlike the access mode, and reports no change because no
    // value or access mode depends on it here.
    m_ImposedVisibility = ImposedVisibility;
}

// Nodes that cannot be used are left out of both lists.
void NodeBase::GetSelectedFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (NodeBase* n : m_Selected)
        if (!n->m_Failed)
            Features.push_back(n);
}

void NodeBase::GetSelectingFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (NodeBase* n : selecting())
        if (!n->m_Failed)
            Features.push_back(n);
}

// Common elements of every node.
void NodeBase::configure(Builder& b)
{
    Arena& arena = m_Map->m_Arena;
    // Takes one element. Those common to all kinds are dealt with here; the rest goes to
    // configureElement() of the kind at hand. A defect leaves this lambda and configure() as an
    // exception, so later elements of the node are then not looked at.
    auto handle = [&](pugi::xml_node e, const char* name) {
        El id = elementId(name);
        switch (id) {
        case El::ToolTip: m_ToolTip = xml::text(e); return;
        case El::Description: m_Description = xml::text(e); return;
        // Keeps a pointer into the text of the description, not a copy. The map holds the
        // description by a shared pointer, so the text lives as long as the node.
        case El::DisplayName: m_DisplayName = xml::text(e); return;
        case El::DocuURL: m_DocuURL = xml::text(e); return;
        case El::EventID: m_EventID = xml::text(e); return;
        case El::Visibility: {
            std::string_view v = trimView(xml::text(e));
            if (!parseVisibility(v, m_Visibility))
                b.defect(e, "unknown visibility '" + std::string(v) + "'");
            return;
        }
        case El::ImposedAccessMode: {
            std::string_view v = trimView(xml::text(e));
            // Needs no initial value: if the text is not known, defect() throws and the assignment
            // below is not reached.
            EAccessMode m;
            if (!parseAccessMode(v, m))
                b.defect(e, "unknown access mode '" + std::string(v) + "'");
            m_Imposed = m;
            return;
        }
        // Taken with ref(), not optionalRef(): the node reads its switches, so an unknown name
        // makes it unusable, as does a switch that cannot be used itself.
        case El::pIsImplemented: m_pIsImplemented = b.ref(this, e); return;
        case El::pIsAvailable: m_pIsAvailable = b.ref(this, e); return;
        case El::pIsLocked: m_pIsLocked = b.ref(this, e); return;
        // Stored in no member; the call is made for the link alone, so a change of that node
        // reaches this one.
        case El::pBlockPolling: b.ref(this, e); return;
        case El::pError: b.optionalRef(this, e); return;
        case El::pAlias: m_pAlias = b.optionalRef(this, e); return;
        case El::pCastAlias: m_pCastAlias = b.optionalRef(this, e); return;
        case El::IsDeprecated: m_Deprecated = trimView(xml::text(e)) == "Yes"; return;
        case El::Streamable: m_Streamable = trimView(xml::text(e)) == "Yes"; return;
        case El::pInvalidator: {
            if (NodeBase* t = b.optionalRef(this, e)) {
                // An invalidator is watched, not read. reverseLinks() makes this node its
                // dependant, but the link takes no part in the cycle check and a defect of the
                // invalidator does not spread to this node.
                m_Invalidators.push_back(t, arena);
                b.addWatch(this, t);
            }
            return;
        }
        case El::PollingTime: m_PollingTime = b.toInt(this, e); return;
        case El::pSelected: {
            if (NodeBase* t = b.optionalRef(this, e)) {
                m_Selected.push_back(t, arena);
                b.addSelected(this, t);
            }
            return;
        }
        case El::Extension: return;
        default:
            if (!configureElement(b, e, id)) {
                // Elements this engine does not use are tolerated; a
                // reference among them that names no node makes the node
                // unusable.
                if (name[0] == 'p' && name[1] >= 'A' && name[1] <= 'Z')
                    b.ref(this, e, false);
            }
        }
    };
    // The description is parsed into elements and (character) data only, and
    // only elements have names.
    if (!xml::isNull(m_ParentXml))
        for (pugi::xml_node e = xml::firstChild(m_ParentXml); !xml::isNull(e); e = xml::nextSibling(e)) {
            const char* name = xml::name(e);
            if (*name && !same(name, "StructEntry"))
                handle(e, name);
        }
    // The node's own elements come after the shared ones of its StructReg, so where a member holds
    // a single value, the entry's own element replaces the shared one.
    for (pugi::xml_node e = xml::firstChild(m_Xml); !xml::isNull(e); e = xml::nextSibling(e)) {
        const char* name = xml::name(e);
        if (*name)
            handle(e, name);
    }
    // Called after every element has been seen, as elements may come in any order and checks that
    // involve several of them have to wait until here.
    finish(b);
}

// ---------------------------------------------------------------------------
// Builder

std::string Builder::lineInfo(pugi::xml_node where) const
{
    if (!where)
        return std::string();
    ptrdiff_t offset = where.offset_debug();
    if (offset < 0)
        return " (line 0)";
    // Line starts, found once: a description with many defects is not
    // scanned from its beginning for each.
    if (m_LineStarts.empty()) {
        // The offset 0 goes in first, so the list is not empty even for a text without a line
        // break and is not built twice.
        const std::string& t = m_Desc.text;
        m_LineStarts.push_back(0);
        for (size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1))
            m_LineStarts.push_back(i + 1);
    }
    size_t line = static_cast<size_t>(
        std::upper_bound(m_LineStarts.begin(), m_LineStarts.end(), static_cast<size_t>(offset)) - m_LineStarts.begin());
    return " (line " + std::to_string(line) + ")";
}

std::string Builder::describe(pugi::xml_node where, const std::string& what) const
{
    // Named after the node being configured, when there is one: the element
    // may lie outside it (the StructReg of a StructEntry).
    if (m_Current)
        return "Device description: " + what + " in node '" + m_Current->name() + "'" + lineInfo(where);
    std::string node;
    for (pugi::xml_node p = where; p; p = p.parent()) {
        if (const char* n = xml::attr(p, "Name"); *n) {
            node = std::string(" in node '") + n + "'";
            break;
        }
    }
    return "Device description: " + what + node + lineInfo(where);
}

void Builder::fail(pugi::xml_node where, const std::string& what) const
{
    // Texts as they have always been: named after the element's node.
    NodeBase* current = m_Current;
    m_Current = nullptr;
    std::string text = describe(where, what);
    m_Current = current;
    throw GENERIC_EXCEPTION("%s", text.c_str());
}

namespace {
// Ends the configuration of the node that has a defect (see Builder::defect).
struct NodeDefect {
    std::string text;
};

// Trims by isspace(), which also takes form feeds and vertical tabs. The cast to unsigned char is
// needed because isspace() is undefined for negative values, which bytes above 127 can have. The
// view points into the tree.
std::string_view refName(pugi::xml_node e)
{
    std::string_view name(xml::text(e));
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    return name;
}
} // namespace

// Does not return, and callers rely on that. While a node is being configured, the NodeDefect ends
// just that node's configuration and build() goes on with the next; elsewhere the whole load ends
// through fail().
void Builder::defect(pugi::xml_node where, const std::string& what) const
{
    if (!m_Current)
        fail(where, what);  // outside any node: nothing else to fail
    throw NodeDefect{describe(where, what)};
}

// An unknown name costs a warning and gives null, which callers have to expect. No evaluation link
// is made, so the target's defects do not spread to this node.
NodeBase* Builder::optionalRef(NodeBase* n, pugi::xml_node e)
{
    std::string_view name = refName(e);
    uint32_t i = findIndex(name, n->m_Index);
    if (i != NameIndex::npos)
        return m_Map.m_Nodes[i].get();
    if (NodeBase* t = m_Map.find(name))  // qualified names
        return t;
    m_Warnings.push_back(
        describe(e, std::string("<") + e.name() + "> refers to unknown node '" + std::string(name) + "'"));
    return nullptr;
}

// Returns a node or throws, never null. findIndex() knows plain names; a qualified one such as
// "Std::Gain" is left to find(), which strips the prefix.
NodeBase* Builder::ref(NodeBase* n, pugi::xml_node e, bool asLink)
{
    std::string_view name = refName(e);
    uint32_t i = findIndex(name, n->m_Index);
    if (i == NameIndex::npos) {
        NodeBase* t = m_Map.find(name);  // qualified names
        if (!t)
            defect(e, std::string("<") + e.name() + "> refers to unknown node '" + std::string(name) + "'");
        i = t->m_Index;
    }
    NodeBase* t = m_Map.m_Nodes[i].get();
    if (asLink && std::find(n->m_Refs.begin(), n->m_Refs.end(), t) == n->m_Refs.end()) {
        n->m_Refs.push_back(t, m_Map.m_Arena);
        // The edges of one node must lie together, as m_RefStart marks where each node's run
        // begins. So n has to be the node being configured; a link added for another one would be
        // counted as the current node's.
        m_RefEdges.push_back({i, n->m_Index});
    }
    return t;
}

// Position of the node of that name: descriptions mostly refer to nodes next
// to the referring one, so those are tried first; then the index.
uint32_t Builder::findIndex(std::string_view name, uint32_t near) const
{
    NameIndex::Key k(name);
    constexpr uint32_t kWindow = 16;
    // For near = 100 the first loop tries 101 to 116 and the second 100 down to 84. hi is capped
    // at the number of nodes and lo at 0, so the window shrinks at the ends of the map.
    uint32_t lo = near > kWindow ? near - kWindow : 0;
    uint32_t hi = std::min<uint32_t>(near + kWindow + 1, static_cast<uint32_t>(m_KeyHash.size()));
    const uint64_t* hashes = m_KeyHash.data();
    // Compares the cheap parts first: hash, length, the two words for the first 16 bytes, and the
    // remaining bytes only for longer names. Nodes without a usable name do not match, since
    // indexNames() gave them the length kNoName and inverted their hash.
    auto matches = [&](uint32_t j) {
        const NameIndex::Key& o = m_Keys[j];
        return hashes[j] == k.hash && o.len == k.len && o.head[0] == k.head[0] && o.head[1] == k.head[1] &&
               (k.len <= 16 || std::memcmp(m_NamePtr[j] + 16, name.data() + 16, k.len - 16) == 0);
    };
    // Names are unique: the first match is the node. Following nodes first.
    for (uint32_t j = near + 1; j < hi; ++j)
        if (matches(j))
            return j;
    for (uint32_t j = near + 1; j-- > lo;)
        if (matches(j))
            return j;
    return m_Map.m_ByName.find(name, k);
}

void Builder::addRef(NodeBase* n, NodeBase* t)
{
    // No check for an existing link as in ref(): if t were linked already, n would appear twice in
    // the list of t's parents, which is built without removing duplicates.
    n->m_Refs.push_back(t, m_Map.m_Arena);
    m_RefEdges.push_back({t->m_Index, n->m_Index});
}

void Builder::addSelected(NodeBase* n, NodeBase* t) { m_SelectEdges.push_back({t->m_Index, n->m_Index}); }

// Compiles a formula or, if shareable, takes over one compiled before from the same text, variable
// names and flags. Descriptions repeat formulas, and the same names in the same order stand for
// the same variables by position.
void Builder::compileFormula(Formula& f, const char* text, const Formula::Resolver& r,
                             const ArenaVec<std::string_view>& names, bool converter, bool shareable, bool integer,
                             pugi::xml_node where)
{
    constexpr uint32_t npos = 0xFFFFFFFFu;
    std::string_view t(text ? text : "");
    // Both flags enter the starting value, so the same text as converter or integer formula
    // usually lands in another bucket. The hash just selects a chain; equality is decided by the
    // full comparison below.
    uint64_t h = 1469598103934665603ull ^ (converter ? 0x9E3779B97F4A7C15ull : 0) ^ (integer ? 0x5851F42D4C957F2Dull : 0);
    if (shareable) {
        auto mix = [&h](std::string_view v) {
            for (char c : v)
                h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            // The extra step closes each string, so that the names "ab", "c" and "a", "bc" do not
            // feed the same sequence into the hash.
            h = (h ^ 0xFF) * 1099511628211ull;
        };
        mix(t);
        for (std::string_view n : names)
            mix(n);
        if (m_CompiledHead.empty())
            m_CompiledHead.assign(1024, npos);
        // Each bucket holds the position of its newest entry and every entry that of the next
        // older one, up to npos. Positions instead of pointers stay valid when m_Compiled grows.
        for (uint32_t i = m_CompiledHead[h & 1023]; i != npos; i = m_Compiled[i].next) {
            const CompiledFormula& c = m_Compiled[i];
            if (c.converter != converter || c.integer != integer || c.text != t || c.names->size() != names.size())
                continue;
            bool same = true;
            for (size_t k = 0; k < names.size() && same; ++k)
                same = (*c.names)[k] == names[k];
            if (same) {
                f.share(c.formula);
                return;
            }
        }
    }
    try {
        f.compile(text, r, m_Map.m_Arena, integer);
    } catch (const GenICam::GenericException& ex) {
        // A formula that does not compile is a defect of its node and is not entered in the table,
        // so another node with the same text finds the error for itself.
        defect(where, ex.GetDescription());
    }
    if (shareable) {
        // The entry refers to the text and the names without copying them, so both must stay in
        // place until the builder is done.
        m_Compiled.push_back(CompiledFormula{t, &names, converter, integer, f, m_CompiledHead[h & 1023]});
        m_CompiledHead[h & 1023] = static_cast<uint32_t>(m_Compiled.size() - 1);
    }
}

// The strtoull-based reading of integers, kept for every form the quick
// readers below leave to it.
static bool parseInt64Slow(const std::string& s, int64_t& out)
{
    if (s.empty())
        return false;
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    bool neg = p[0] == '-';
    const char* digits = (neg || p[0] == '+') ? p + 1 : p;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        // strtoull would accept blanks, a sign or a second prefix after "0x", so that "0x-1" would
        // pass. Asking for a hexadecimal digit first rules these out; the isdigit() test does the
        // same for decimals.
        if (!std::isxdigit(static_cast<unsigned char>(digits[2])))
            return false;
        uint64_t u = std::strtoull(digits + 2, &end, 16);
        if (neg && u > (uint64_t{1} << 63))
            return false; // below the smallest 64-bit integer
        // Subtracting from 0 in unsigned arithmetic negates without overflow, even for 2^63, which
        // becomes the smallest 64-bit integer. Positive patterns keep their bits:
        // 0xFFFFFFFFFFFFFFFF gives -1.
        out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    } else {
        if (!std::isdigit(static_cast<unsigned char>(digits[0])))
            return false;
        uint64_t u = std::strtoull(digits, &end, 10);
        if (neg && u > (uint64_t{1} << 63))
            return false; // below the smallest 64-bit integer
        if (!neg && u > static_cast<uint64_t>(INT64_MAX))
            out = static_cast<int64_t>(u);  // register-sized constants wrap like the device's bits
        else
            out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    }
    // Decides for both branches: errno reports more than 64 bits, and a character left over, as in
    // "12ab", means that this is no integer. out may have been written even when the result is
    // false.
    return errno == 0 && end && *end == '\0';
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Plain decimal (up to 18 digits) and hexadecimal (up to 15 digits) numbers
// are read here; anything else goes to the slow reader, which decides.
static bool parseInt64(std::string_view s, int64_t& out)
{
    size_t k = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        k = 1;
    }
    size_t n = s.size() - k;
    if (n >= 3 && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X')) {
        // Fifteen hexadecimal digits are 60 bits, so the shifts lose nothing and the sign bit
        // stays clear. The 18 decimal digits below stay under 10^18 and so under 2^63 as well.
        // "0x1F" takes this way: 1, then 1 * 16 + 15 = 31.
        if (n - 2 <= 15) {
            uint64_t u = 0;
            size_t i = k + 2;
            for (; i < s.size(); ++i) {
                int d = hexDigit(s[i]);
                if (d < 0)
                    break;
                u = (u << 4) | static_cast<uint64_t>(d);
            }
            if (i == s.size()) {
                out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
                return true;
            }
        }
    } else if (n >= 1 && n <= 18) {
        uint64_t u = 0;
        size_t i = k;
        for (; i < s.size(); ++i) {
            // As an unsigned number a character below '0' becomes very large, so the one
            // comparison with 9 catches characters on both sides of the digits.
            unsigned d = static_cast<unsigned>(s[i] - '0');
            if (d > 9)
                break;
            u = u * 10 + d;
        }
        if (i == s.size()) {
            out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
            return true;
        }
    }
    return parseInt64Slow(std::string(s), out);
}

// Doubles: plain decimals with at most 15 significant digits are exact
// through one division by an exact power of ten; the rest goes to strtod.
static bool quickDouble(std::string_view s, double& out)
{
    static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        i = 1;
    }
    uint64_t m = 0;
    int digits = 0, frac = 0;
    bool dot = false, any = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            // Fifteen digits stay below 2^53, so m converts to a double exactly, and powers of ten
            // up to 10^15 are exact too. Leading zeros count as digits, which at worst sends a
            // number to strtod needlessly.
            if (++digits > 15)
                return false;
            m = m * 10 + static_cast<uint64_t>(c - '0');
            any = true;
            if (dot)
                ++frac;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    if (!any)
        return false;
    // "12.50" arrives with m = 1250 and frac = 2 and gives 1250 / 100 = 12.5. With both operands
    // exact, the one division rounds correctly.
    double d = static_cast<double>(m);
    if (frac)
        d /= kPow10[frac];
    out = neg ? -d : d;
    return true;
}

// A hexadecimal integer ("0x...", with an optional sign).
static bool isHexLiteral(std::string_view s)
{
    size_t k = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // Requires at least one character after the prefix, but not that it is a digit: "0x" alone is
    // no hexadecimal literal, while "0xZZ" passes and is refused by the integer reader.
    return s.size() > k + 2 && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X');
}

// A well-formed number that no 64-bit integer or double holds: an integer
// the readers above refused, or a number whose double overflows.
static bool beyond64Bits(std::string_view sv)
{
    // To be asked only about text a reader has refused. The first test just looks for digits
    // throughout, so "12" would pass it too. The second catches forms such as "1e400", where
    // strtod overflows to infinity.
    size_t k = !sv.empty() && (sv[0] == '-' || sv[0] == '+') ? 1 : 0;
    bool hex = isHexLiteral(sv);
    std::string_view digits = sv.substr(k + (hex ? 2 : 0));
    if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                               std::string_view::npos)
        return true;
    std::string s(sv);
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && errno == ERANGE && std::isinf(d);
}

int64_t Builder::toInt(NodeBase* n, pugi::xml_node e) const
{
    std::string_view s = trimView(xml::text(e));
    int64_t v;
    // Both calls of defect() throw, so v is returned only after it has been set.
    if (!parseInt64(s, v)) {
        if (beyond64Bits(s))
            defect(e, std::string("<") + e.name() + "> holds a number beyond 64 bits: '" + std::string(s) + "'");
        defect(e, std::string("<") + e.name() + "> holds no integer: '" + std::string(s) + "'");
    }
    return v;
}

// Numbers as doubles; hexadecimal ones through the integer reader, so that
// one of more than 64 bits is refused rather than rounded.
static bool viewToFloat(std::string_view sv, double& out)
{
    int64_t iv;
    if (isHexLiteral(sv)) {
        if (!parseInt64(sv, iv))
            return false;
        out = static_cast<double>(iv);
        return true;
    }
    if (quickDouble(sv, out))
        return true;
    std::string s(sv);
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    // Underflow may set ERANGE too, but its result is a tiny number or zero, not infinity, and is
    // kept. An infinity that the text spells out sets no error and passes as well.
    if (errno == ERANGE && std::isinf(d))
        return false;  // beyond the range of a double
    if (s.empty() || !end || *end != '\0') {
        if (s == "INF" || s == "inf") {
            out = HUGE_VAL;
            return true;
        }
        if (s == "-INF" || s == "-inf") {
            out = -HUGE_VAL;
            return true;
        }
        return false;
    }
    out = d;
    return true;
}

double Builder::toFloat(NodeBase* n, pugi::xml_node e) const
{
    std::string_view s = trimView(xml::text(e));
    double d;
    if (!viewToFloat(s, d)) {
        if (beyond64Bits(s))
            defect(e, std::string("<") + e.name() + "> holds a number beyond 64 bits: '" + std::string(s) + "'");
        defect(e, std::string("<") + e.name() + "> holds no number: '" + std::string(s) + "'");
    }
    return d;
}

int64_t Builder::attrInt(NodeBase* n, pugi::xml_node e, const char* attr) const
{
    // A missing attribute reads as empty text, which is no integer, so it is reported as a defect
    // like a malformed one.
    std::string_view s = trimView(e.attribute(attr).value());
    int64_t v;
    if (!parseInt64(s, v))
        defect(e, std::string("attribute ") + attr + " of <" + e.name() + "> holds " +
                    (beyond64Bits(s) ? "a number beyond 64 bits" : "no integer") + ": '" + std::string(s) + "'");
    return v;
}

// Fills a parameter from a reference or a literal. A reference sets just the node. A literal sets
// both numbers: "10" gives i = 10 and d = 10.0, and "2.7" gives d = 2.7 and i = 2, since the cast
// cuts the fraction.
void Builder::numParam(NodeBase* n, pugi::xml_node e, NumParam& p, bool isRef, bool integer, bool exact)
{
    p.set = true;
    if (isRef) {
        p.node = ref(n, e);
        return;
    }
    p.node = nullptr;
    p.d = toFloat(n, e);
    std::string_view s = trimView(xml::text(e));
    int64_t iv;
    bool isInt = parseInt64(s, iv);
    if (integer) {
        // An integer literal that no 64-bit integer holds, or (exact) a
        // decimal one that only wrapped into the sign bit, would give another
        // number. A 64-bit hexadecimal bound with the top bit set (a
        // register-wide pattern such as 0xFFFFFFFFFFFFFFFF) means no limit in
        // its own direction: the largest integer for <Max>, the smallest for
        // <Min>, so the node stays usable. An increment like that has no
        // such meaning.
        bool wrapped = isInt && iv != 0 && (iv < 0) != (s[0] == '-');
        bool lower = same(e.name(), "Min"), upper = same(e.name(), "Max");
        // <Max>0xFFFFFFFFFFFFFFFF</Max> is read as -1 although its text has no minus sign, so it
        // counts as wrapped and becomes INT64_MAX. The decimal 18446744073709551615 wraps the same
        // way but is no bit pattern, and under exact it goes to the defect below. p.d follows p.i
        // so that both say the same.
        if (exact && wrapped && isHexLiteral(s) && s[0] != '-' && (lower || upper)) {
            iv = lower ? INT64_MIN : INT64_MAX;
            p.d = static_cast<double>(iv);
        } else if (isInt ? exact && wrapped : beyond64Bits(s)) {
            defect(e, std::string("<") + e.name() + "> holds a number beyond 64 bits: '" + std::string(s) + "'");
        }
    }
    if (isInt) {
        // The integer is taken from its own reading, not from p.d: a double cannot tell apart all
        // integers above 2^53.
        p.i = iv;
    } else if (p.d >= -9.2233720368547758e18 && p.d < 9.2233720368547758e18) {
        p.i = static_cast<int64_t>(p.d);
    } else {
        if (integer)
            defect(e, std::string("<") + e.name() + "> holds " +
                          (p.d == p.d ? "a number beyond 64 bits" : "no integer") + ": '" + std::string(s) + "'");
        p.i = 0;  // a float's bound: never read as an integer
    }
}

// The node's index is its position in m_Nodes and likewise in m_Keys, m_KeyHash and m_NamePtr,
// which grow in step. The name is read before the node is moved into the list.
void Builder::addNode(NodePtr node)
{
    node->m_Index = static_cast<uint32_t>(m_Map.m_Nodes.size());
    m_Keys.emplace_back(node->name());
    m_KeyHash.push_back(m_Keys.back().hash);
    m_NamePtr.push_back(node->name().data());
    m_Map.m_Nodes.push_back(std::move(node));
}

// Enters the names of the collected nodes in map order. A node without a
// name, or with the name of an earlier node, cannot be used and is found by
// no name (the earlier node keeps it). Slots are requested a few nodes ahead.
void Builder::indexNames()
{
    auto& nodes = m_Map.m_Nodes;
    size_t n = nodes.size();
    m_Map.m_ByName.reserve(n);
    std::vector<NameIndex::Key>& keys = m_Keys;
    constexpr size_t kAhead = 32;
    for (size_t i = 0; i < n && i < kAhead; ++i)
        m_Map.m_ByName.prefetch(keys[i]);
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n)
            m_Map.m_ByName.prefetch(keys[i + kAhead]);
        // The names are kept with the keys: the nodes themselves are not
        // read here.
        std::string_view key(m_NamePtr[i], keys[i].len);
        if (!key.empty() && m_Map.m_ByName.insert(key, keys[i]))
            continue;
        // Uses up a position without a name. The name index hands out positions in order of entry,
        // and find() uses them on m_Nodes directly, so every node has to take one.
        m_Map.m_ByName.skip();
        // Takes the node out of findIndex() too, which compares these keys without asking the name
        // index. Otherwise a reference close by could reach the duplicate instead of the node that
        // keeps the name.
        keys[i].len = NameIndex::kNoName;
        m_KeyHash[i] = ~m_KeyHash[i];
        pugi::xml_node x = nodes[i]->xml();
        std::string what = !key.empty() ? "duplicate node name '" + std::string(key) + "'"
                           : same(x.name(), "EnumEntry") ? "enumeration entry without a name"
                                                         : "node without a name";
        markDefective(nodes[i].get(), describe(x, what));
    }
}

namespace {
// The Name and NameSpace attributes of a node's element.
struct NodeAttrs {
    const char* name = "";
    bool standard = false;
};
NodeAttrs nodeAttrs(pugi::xml_node e)
{
    NodeAttrs r;
    r.name = xml::attr(e, "Name");
    // Anything but "Standard" counts as custom, a missing attribute included.
    r.standard = same(xml::attr(e, "NameSpace"), "Standard");
    return r;
}
} // namespace

// Makes the nodes of one level in document order and follows groups into their contents. Names are
// not entered and references not resolved yet, since an element may refer to one that comes later.
void Builder::collect(pugi::xml_node parent)
{
    for (pugi::xml_node e = xml::firstChild(parent); !xml::isNull(e); e = xml::nextSibling(e)) {
        if (xml::g_Direct) {
            // The next element's record and attributes, asked for early.
            if (const char* next = reinterpret_cast<const char*>(xml::raw(e)->next)) {
                __builtin_prefetch(next);
                __builtin_prefetch(next + 64);
                __builtin_prefetch(next + 128);
            }
        }
        const char* type = xml::name(e);  // only elements have names (see configure)
        if (!*type)
            continue;
        if (type[0] == 'G' && same(type, "Group")) {
            // Bounds the recursion. fail() ends the load here, because at this point no node
            // exists that the defect could be put down to.
            if (++m_GroupDepth > 64)
                fail(e, "groups nested too deeply");
            collect(e);
            --m_GroupDepth;
            continue;
        }
        // The StructReg itself gives no node. Each entry becomes one and is given the StructReg's
        // element as its parent, from which configure() reads the shared elements.
        if (type[0] == 'S' && same(type, "StructReg")) {
            for (pugi::xml_node s : e.children("StructEntry")) {
                NodeAttrs a = nodeAttrs(s);
                NodePtr n = createStructEntry(&m_Map, s, e, NodeName(a.name));
                n->m_NameSpace = a.standard ? Standard : Custom;
                addNode(std::move(n));
            }
            continue;
        }
        NodeAttrs a = nodeAttrs(e);
        NodePtr n = createNode(&m_Map, e, type, NodeName(a.name));
        std::string unusable;
        if (!n) {
            // A node is made even for a type that cannot be built. The name then exists, and nodes
            // that refer to it fail with this reason instead of reporting an unknown node.
            unusable = isUnsupportedNodeType(type) ? std::string("node type <") + type + "> is not supported"
                                                   : std::string("unknown node type <") + type + ">";
            n = createUnusableNode(&m_Map, e, NodeName(a.name));
        }
        n->m_NameSpace = a.standard ? Standard : Custom;
        // Taken before the move below empties n; the object itself stays where it is.
        NodeBase* raw = n.get();
        addNode(std::move(n));
        if (!unusable.empty()) {
            markDefective(raw, describe(e, unusable));
            continue;
        }
        if (type[0] == 'E' && same(type, "Enumeration")) {
            for (pugi::xml_node s = xml::firstChild(e); !xml::isNull(s); s = xml::nextSibling(s)) {
                if (!same(xml::name(s), "EnumEntry"))
                    continue;
                NodeAttrs sa = nodeAttrs(s);
                std::string_view entryName = sa.name;
                // "EnumEntry_<enumeration>_<entry>", kept in the map's arena;
                // an entry without a name stays without one (and fails).
                std::string_view enumName = raw->name();
                // For the enumeration "Gain" and the entry "Low" this is 10 + 4 + 1 + 3 = 18 for
                // "EnumEntry_Gain_Low". The underscore goes to position 14 and the entry's name to
                // 15; one more byte is allocated for the terminator.
                size_t len = entryName.empty() ? 0 : 10 + enumName.size() + 1 + entryName.size();
                char* full = static_cast<char*>(m_Map.m_Arena.allocate(len + 1, 1));
                if (len) {
                    std::memcpy(full, "EnumEntry_", 10);
                    std::memcpy(full + 10, enumName.data(), enumName.size());
                    full[10 + enumName.size()] = '_';
                    std::memcpy(full + 11 + enumName.size(), entryName.data(), entryName.size());
                }
                full[len] = '\0';
                NodePtr entry = createEnumEntry(&m_Map, s, NodeName(std::string_view(full, len)), raw);
                entry->m_NameSpace = sa.standard ? Standard : Custom;
                NodeBase* er = entry.get();
                addNode(std::move(entry));
                addEnumEntry(raw, er);
                // The enumeration watches its entries, so a change of an entry is passed on to it.
                // As this is no evaluation link, an entry whose switch reads its own enumeration
                // makes no reference cycle, and an unusable entry does not take the enumeration
                // with it.
                addWatch(raw, er);
            }
        }
    }
}

void Builder::markDefective(NodeBase* n, std::string text)
{
    if (n->m_Failed)
        return;  // the first defect found is the one reported
    n->m_Failed = true;
    m_Warnings.push_back(text);
    // via stays unset, by which raiseDefect() knows that the defect is the node's own and not one
    // taken over from a node it reads.
    NodeMapImpl::Defect& d = m_Map.m_Defects[n];
    d.root = n;
    d.text = std::move(text);
    m_Defective.push_back(n);
}

// Looks for a reference cycle: a depth-first walk over the evaluation links
// with three colours, by node position. Descriptions rarely have one; the
// first one found hands over to failCycles.
void Builder::checkCycles()
{
    struct Frame {
        uint32_t n;
        uint32_t next;  // position in m_RefEdges
    };
    auto& nodes = m_Map.m_Nodes;
    // 0 is not seen yet, 1 is on the path being walked, 2 is finished. A link to a node of colour
    // 1 closes a cycle, including a link of a node to itself; a link to colour 2 is just a second
    // way to a node already cleared.
    std::vector<uint8_t> colour(nodes.size(), 0);
    std::vector<Frame> stack;
    for (uint32_t root = 0; root < nodes.size(); ++root) {
        if (colour[root] != 0)
            continue;
        if (m_RefStart[root] == m_RefStart[root + 1]) {
            colour[root] = 2;
            continue;
        }
        stack.assign(1, Frame{root, m_RefStart[root]});
        colour[root] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < m_RefStart[f.n + 1]) {
                // The position moves on before the target is pushed, so the walk resumes with the
                // next link when it comes back. push_back may move the stack, so f is not used
                // after it.
                uint32_t c = m_RefEdges[f.next++].to;
                if (colour[c] == 1) {
                    failCycles();
                    return;
                }
                if (colour[c] == 0) {
                    colour[c] = 1;
                    stack.push_back({c, m_RefStart[c]});
                }
            } else {
                colour[f.n] = 2;
                stack.pop_back();
            }
        }
    }
}

// Every node on a reference cycle cannot be used: the strongly connected
// components of the evaluation links (Tarjan's algorithm, without
// recursion) with more than one node or a link to itself. Each such node's
// defect names one cycle of its component.
void Builder::failCycles()
{
    auto& nodes = m_Map.m_Nodes;
    const uint32_t n = static_cast<uint32_t>(nodes.size());
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> index(n, kNone), low(n, 0), component;
    std::vector<uint8_t> onStack(n, 0);
    std::vector<uint32_t> stack;
    struct Frame {
        uint32_t v;
        uint32_t next;  // position in m_RefEdges
    };
    std::vector<Frame> calls;
    uint32_t counter = 0;
    // Shortest way round the component from its first node, for the text.
    std::vector<uint32_t> from(n, kNone);
    std::vector<uint8_t> inComponent(n, 0);
    // For A -> B -> C -> A the search starts at A, the lowest position, and sets from[B] = A and
    // from[C] = B. C links back to A, so last is C; followed back and reversed this gives B, C and
    // the text "A -> B -> C -> A". A node linked to itself has an empty path and gives "A -> A".
    auto cycleText = [&](const std::vector<uint32_t>& comp) {
        uint32_t start = *std::min_element(comp.begin(), comp.end());
        for (uint32_t v : comp)
            inComponent[v] = 1;
        std::vector<uint32_t> queue{start};
        uint32_t last = kNone;
        for (size_t q = 0; q < queue.size() && last == kNone; ++q) {
            uint32_t u = queue[q];
            for (uint32_t k = m_RefStart[u]; k < m_RefStart[u + 1]; ++k) {
                uint32_t w = m_RefEdges[k].to;
                if (w == start) {
                    last = u;
                    break;
                }
                if (inComponent[w] && from[w] == kNone) {
                    from[w] = u;
                    queue.push_back(w);
                }
            }
        }
        std::vector<uint32_t> path;
        for (uint32_t v = last; v != start && v != kNone; v = from[v])
            path.push_back(v);
        std::reverse(path.begin(), path.end());
        // Long cycles are shown by their first and last steps.
        constexpr size_t kShown = 8;
        std::string text = "reference cycle " + nodes[start]->name();
        for (size_t k = 0; k < path.size(); ++k) {
            // Shortens only paths of more than nine steps, as cutting out a single one would gain
            // nothing. With 20 steps the first eight are shown, then "... (21 nodes)", and k jumps
            // to the last step.
            if (path.size() > kShown + 1 && k == kShown) {
                text += " -> ... (" + std::to_string(path.size() + 1) + " nodes)";
                k = path.size() - 1;
            }
            text += " -> " + nodes[path[k]]->name();
        }
        text += " -> " + nodes[start]->name();
        // Resets just the entries that were touched; the arrays cover the whole map and serve
        // every component. The queue holds every node whose from was set.
        for (uint32_t v : queue)
            from[v] = kNone;
        for (uint32_t v : comp)
            inComponent[v] = 0;
        return text;
    };
    auto selfLinked = [&](uint32_t v) {
        for (uint32_t k = m_RefStart[v]; k < m_RefStart[v + 1]; ++k)
            if (m_RefEdges[k].to == v)
                return true;
        return false;
    };
    for (uint32_t root = 0; root < n; ++root) {
        if (index[root] != kNone)
            continue;
        auto visit = [&](uint32_t v) {
            // index is the order of discovery; low is the smallest index known to be reachable
            // among the nodes still on the stack. visit() may move calls, so a reference into it
            // is not used afterwards.
            index[v] = low[v] = counter++;
            stack.push_back(v);
            onStack[v] = 1;
            calls.push_back({v, m_RefStart[v]});
        };
        visit(root);
        while (!calls.empty()) {
            Frame& f = calls.back();
            if (f.next < m_RefStart[f.v + 1]) {
                uint32_t w = m_RefEdges[f.next++].to;
                if (index[w] == kNone)
                    visit(w);
                else if (onStack[w])
                    low[f.v] = std::min(low[f.v], index[w]);
                continue;
            }
            // Copied because f refers to the entry that is removed next.
            uint32_t v = f.v;
            calls.pop_back();
            if (!calls.empty())
                low[calls.back().v] = std::min(low[calls.back().v], low[v]);
            // A low that differs from the index means an older node of the same component is still
            // open. If they are equal, v was the first of its component, and everything above it
            // on the stack belongs to it: for A, B, C in a ring all three have low 0, and the
            // component is taken off at A.
            if (low[v] != index[v])
                continue;
            size_t pos = stack.size();
            while (stack[--pos] != v) {
            }
            component.assign(stack.begin() + static_cast<ptrdiff_t>(pos), stack.end());
            stack.resize(pos);
            for (uint32_t w : component)
                onStack[w] = 0;
            // A node that links to nothing leading back forms a component of its own and is fine.
            // Only its link to itself would make that a cycle.
            if (component.size() == 1 && !selfLinked(v))
                continue;
            std::string text = cycleText(component);
            for (uint32_t w : component)
                markDefective(nodes[w].get(), describe(nodes[w]->xml(), text));
        }
    }
}

// Nodes that read a node that cannot be used cannot be used either; their
// defect names the node they read and goes back to the original one.
void Builder::failDependents()
{
    // Walks breadth first from the nodes with defects of their own up to their readers, so
    // parents() must be filled by then. If A reads B and B reads the broken C, B gets via C and A
    // gets via B, both with C as root. These nodes get no warning of their own.
    std::vector<NodeBase*> queue(m_Defective.begin(), m_Defective.end());
    for (size_t i = 0; i < queue.size(); ++i) {
        NodeBase* f = queue[i];
        const NodeBase* root = m_Map.m_Defects[f].root;
        for (NodeBase* r : f->parents()) {
            if (r->m_Failed)
                continue;
            r->m_Failed = true;
            NodeMapImpl::Defect& d = m_Map.m_Defects[r];
            d.via = f;
            d.root = root;
            queue.push_back(r);
        }
    }
}

// The links back: dependants (readers, watchers; in map order, once each),
// parents (readers, in link order) and selecting nodes, by counting sort of
// the gathered links into the map's link tables.
void Builder::reverseLinks()
{
    auto& nodes = m_Map.m_Nodes;
    size_t n = nodes.size();
    std::vector<uint32_t> start, from;
    auto build = [&](std::initializer_list<const std::vector<Edge>*> lists, LinkTable& table, bool unique) {
        size_t total = 0;
        for (const auto* l : lists)
            total += l->size();
        if (total == 0)
            return;
        // Counts the links to each node one place further on, so that the running sum turns the
        // counts into starting positions. Links to nodes 0, 2 and 2 of three nodes give 0, 1, 1,
        // 3: node 1 has none, and node 2 has positions 1 and 2.
        start.assign(n + 1, 0);
        for (const auto* l : lists)
            for (const Edge& e : *l)
                ++start[e.to + 1];
        for (size_t i = 0; i < n; ++i)
            start[i + 1] += start[i];
        from.resize(total);
        {
            // A copy of the starts that moves on as links are placed, while the originals stay for
            // the reading below. Links are placed in the order they were gathered, which keeps the
            // parents in link order.
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            for (const auto* l : lists)
                for (const Edge& e : *l)
                    from[fill[e.to]++] = e.from;
        }
        table.start.resize(n + 1);
        table.nodes.clear();
        table.nodes.reserve(total);
        for (size_t i = 0; i < n; ++i) {
            // Written anew from the size of the list, because removing duplicates makes runs
            // shorter than counted.
            table.start[i] = static_cast<uint32_t>(table.nodes.size());
            uint32_t* b = from.data() + start[i];
            uint32_t* e = from.data() + start[i + 1];
            if (unique && e - b > 1) {
                std::sort(b, e);
                e = std::unique(b, e);
            }
            for (; b != e; ++b)
                table.nodes.push_back(nodes[*b].get());
        }
        table.start[n] = static_cast<uint32_t>(table.nodes.size());
    };
    // Duplicates are removed for the dependants, as a node can both read and watch the same node.
    // The other two tables keep the links as gathered.
    build({&m_RefEdges, &m_WatchEdges}, m_Map.m_DependentLinks, true);
    build({&m_RefEdges}, m_Map.m_ParentLinks, false);
    build({&m_SelectEdges}, m_Map.m_SelectingLinks, false);
}

// Marks what can be reached from the node "Root" through the feature lists. Nodes already marked
// are passed over, so lists that contain each other do not loop. Unusable nodes are not marked and
// their lists not followed; without a "Root" nothing is marked.
void Builder::markFeatures()
{
    NodeBase* root = m_Map.find("Root");
    if (!root)
        return;
    std::vector<NodeBase*> stack{root};
    while (!stack.empty()) {
        NodeBase* n = stack.back();
        stack.pop_back();
        if (n->m_IsFeature || n->m_Failed)
            continue;
        n->m_IsFeature = true;
        if (const NodeVec* features = n->featureList())
            for (NodeBase* f : *features)
                stack.push_back(f);
    }
}

void Builder::build()
{
    pugi::xml_node root = m_Desc.doc.document_element();
    if (std::strcmp(root.name(), "RegisterDescription") != 0)
        fail(root, std::string("root element is <") + root.name() + ">, not <RegisterDescription>");
    // Nodes take some 100 to 200 bytes of text each; the lists grow when
    // there are more.
    size_t estimate = m_Desc.text.size() / 128 + 16;
    m_Map.m_Nodes.reserve(estimate);
    m_Keys.reserve(estimate);
    m_KeyHash.reserve(estimate);
    m_NamePtr.reserve(estimate);
    // All nodes are made and all names entered before the first one is configured, because
    // references may point forward to any node of the description.
    collect(root);
    indexNames();

    size_t n = m_Map.m_Nodes.size();
    m_RefEdges.reserve(n * 2);
    m_RefStart.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
        NodeBase* x = m_Map.m_Nodes[i].get();
        // Set before failed nodes are skipped, so that each node has a start and one without links
        // gets an empty run.
        m_RefStart[i] = static_cast<uint32_t>(m_RefEdges.size());
        // The next node's elements follow its record in the tree's memory:
        // asked for while this node is configured.
        if (xml::g_Direct && i + 1 < n) {
            const char* next = reinterpret_cast<const char*>(xml::raw(m_Map.m_Nodes[i + 1]->xml()));
            if (next)
                for (int line = 0; line < 8; ++line)
                    __builtin_prefetch(next + 64 * line);
        }
        if (x->m_Failed)
            continue;  // a kind the engine does not build
        bool usable = true;
        // Tells defect() and describe() which node is being worked on. It is cleared again after
        // the node, also when that node failed.
        m_Current = x;
        try {
            // Only a NodeDefect is taken as the failure of one node. Any other exception ends the
            // whole load.
            x->configure(*this);
        } catch (NodeDefect& d) {
            markDefective(x, std::move(d.text));
            usable = false;
        }
        m_Current = nullptr;
        // A port stays connectable whatever its own defects: the nodes that
        // read through it fail on their own.
        if (x->GetPrincipalInterfaceType() == intfIPort) {
            numberPort(asPort(x), m_Map.m_Ports.size());
            m_Map.m_Ports.push_back(asPort(x));
        }
        if (!usable)
            continue;
        if (x->m_PollingTime > 0)
            m_Map.m_Polled.push_back(x);
        if (x->hasOwnCache())
            m_Map.m_Cached.push_back(x);
    }
    // Closes the run of the last node: the links of node i go from m_RefStart[i] to m_RefStart[i +
    // 1].
    m_RefStart[n] = static_cast<uint32_t>(m_RefEdges.size());
    checkCycles();
    reverseLinks();
    // Comes after checkCycles(), which can add defects, and after reverseLinks(), which fills the
    // parents that failDependents() follows.
    if (!m_Defective.empty()) {
        failDependents();
        // Nodes may have entered the lists before a cycle or a node they read made them unusable.
        // They are taken out, so that polling and invalidating deal with usable nodes.
        auto unusable = [](const NodeBase* x) { return x->failed(); };
        auto& polled = m_Map.m_Polled;
        polled.erase(std::remove_if(polled.begin(), polled.end(), unusable), polled.end());
        auto& cached = m_Map.m_Cached;
        cached.erase(std::remove_if(cached.begin(), cached.end(), unusable), cached.end());
    }
    markFeatures();
    // Each defect once, now that the description has loaded.
    if (!m_Warnings.empty()) {
        log4cpp::Category* log = GenICam::CLogHelper::GetLogger(kLogCategory);
        for (const std::string& w : m_Warnings)
            log->warn(w);
    }
}

INodeMap* buildNodeMap(std::shared_ptr<const ParsedDescription> description, const gcstring& deviceName,
                       bool suppressStrings)
{
    // If build() throws, the unique pointer destroys the unfinished map. On success release()
    // hands the map over to the caller, who then owns it.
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
        // The mutex is released at the end of this block, before the node is called:
        // DeregisterCallback() takes the map lock and then this same mutex, which a thread must
        // not lock twice.
        node = it->second;
    }
    return node->DeregisterCallback(hCallback);
}

} // namespace GenApi_3_4
