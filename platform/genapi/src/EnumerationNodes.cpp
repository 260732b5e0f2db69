// Enumerations and their entries.
#include "KeptAnswer.h"
#include "NodeFamilies.h"

namespace GenApi_3_4 {
namespace detail {

namespace {

// One named value of an enumeration. It is read-only as a node: the current choice is changed
// through the enumeration's setInt(), which looks the entry up by its value.
class EnumEntryNode : public NodeBase, public IEnumEntry {
public:
    EnumEntryNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name, NodeBase* enumeration, const char* symbolic)
        : NodeBase(map, xml, name), m_Enumeration(enumeration)
    {
        // The name given here is only a start for m_Symbolic, because a <Symbolic> element met
        // later replaces it. That element leaves m_DisplayName as it is set here.
        m_Symbolic = symbolic;
        m_DisplayName = symbolic;
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
    EAccessMode baseAccess() override { return RO; }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        switch (id) {
        case El::Value: m_Value = b.toInt(this, e); m_HasValue = true; return true;
        case El::NumericValue: m_Numeric = b.toFloat(this, e); m_HasNumeric = true; return true;
        case El::Symbolic: m_Symbolic.assign(trimView(xml::text(e))); return true;
        // Exactly "Yes" after trimming turns the flag on. Any other text, "yes" included, turns it
        // off without a defect being reported.
        case El::IsSelfClearing: m_SelfClearing = trimView(xml::text(e)) == "Yes"; return true;
        default: return false;
        }
    }
    void finish(Builder& b) override
    {
        if (!m_HasValue)
            b.defect(m_Xml, "enumeration entry without <Value>");
    }
    int64_t GetValue() override { return m_Value; }
    gcstring GetSymbolic() const override { return m_Symbolic; }
    // Without a <NumericValue> the integer value stands in, so an entry with value 3 reports 3.0.
    double GetNumericValue() override { return m_HasNumeric ? m_Numeric : static_cast<double>(m_Value); }
    bool IsSelfClearing() override { return m_SelfClearing; }
    int64_t getInt(bool, bool) override { return m_Value; }
    std::string valueToString(bool, bool) override { return m_Symbolic; }

    int64_t value() const { return m_Value; }
    const std::string& symbolic() const { return m_Symbolic; }
    // Part of the enumeration as the device has it now (map lock held).
    bool implemented() { return !failed() && (m_pIsImplemented ? access() != NI : m_Imposed != NI); }
    // The entry's access mode, without evaluating anything for an entry that
    // no node switches (map lock held); NI for an entry that cannot be used.
    EAccessMode entryAccess()
    {
        if (failed())
            return NI;
        if (!switched())
            return combineAccess(RO, m_Imposed);
        return access();
    }
    // The shortcuts in entryAccess() and entriesAccess() rest on this list being complete. A new
    // kind of switching node has to be added here, or they would answer without evaluating it.
    bool switched() const { return m_pIsImplemented || m_pIsAvailable || m_pIsLocked; }

private:
    NodeBase* m_Enumeration;
    int64_t m_Value = 0;
    // A flag of its own because 0 is a legal entry value, so m_Value cannot show whether <Value>
    // was present.
    bool m_HasValue = false;
    double m_Numeric = 0;
    bool m_HasNumeric = false;
    std::string m_Symbolic;
    bool m_SelfClearing = false;
};

// The current value lives in m_Spec as a plain integer, and the entries supply its names and say
// which values can be chosen. The public methods that read or set the value take the map lock
// first and then go through getInt() or setInt().
class EnumerationNode : public NodeBase, public IEnumeration {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
    // Not implemented when no entry is, not available when no entry is.
    EAccessMode baseAccess() override
    {
        // RO from entriesAccess() means that at least one entry can be chosen, not that the
        // enumeration is read-only. Only then does the value's own access count: with every entry
        // NA the result is NA even if the value behind it is writable.
        EAccessMode entries = entriesAccess();
        return entries == RO ? m_Spec.access(this) : entries;
    }
    bool hasOwnCache() const override { return m_Spec.constantValue(); }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        if (id == El::EnumEntry)
            return true;  // created and configured as nodes of their own
        return m_Spec.configure(b, this, e, id);
    }
    void finish(Builder& b) override
    {
        m_Spec.finish(b, this);
        if (m_Entries.empty())
            b.defect(m_Xml, "enumeration without entries");
    }
    void addEntry(EnumEntryNode* e)
    {
        // Insertion order matters later: entriesAccess() tries its shortcut on the first entry,
        // and entryOf() prefers the earliest of several entries with the same value.
        m_Entries.push_back(e, m_Map->m_Arena);
    }

    void GetSymbolics(StringList_t& Symbolics) override
    {
        checkUsable();
        MapGuard g(m_Map);
        Symbolics.clear();
        for (EnumEntryNode* e : m_Entries)
            if (!e->failed() && GenApi::IsAvailable(e->access()))
                Symbolics.push_back(e->symbolic());
    }
    void GetEntries(NodeList_t& Entries) override
    {
        // Hands out the whole list in order, including entries that GetSymbolics() leaves out
        // because they failed or are not available.
        Entries.assign(m_Entries.begin(), m_Entries.end());
    }
    void SetIntValue(int64_t Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setInt(Value, Verify);
    }
    int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        int64_t v = getInt(Verify, IgnoreCache);
        // Without Verify a number that no entry stands for is returned as it is. With it, such a
        // number throws.
        if (Verify && !entryOf(v))
            throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of enumeration '%s' has no entry", v, m_Name.c_str());
        return v;
    }
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override
    {
        // The comparison is exact and case-sensitive, and access is not looked at, so the entry
        // returned may be one that cannot be chosen now.
        for (EnumEntryNode* e : m_Entries)
            if (e->symbolic() == std::string_view(Symbolic))
                return e;
        return nullptr;
    }
    IEnumEntry* GetEntry(int64_t IntValue) override
    {
        MapGuard g(m_Map);
        return entryOf(IntValue);
    }
    IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        // Gives null when the value has no entry, whereas valueToString() throws in that case.
        return entryOf(getInt(Verify, IgnoreCache));
    }

    int64_t getInt(bool verify, bool ignoreCache) override
    {
        DepthGuard d(m_Map, this);
        return m_Spec.get(this, verify, ignoreCache);
    }
    void setInt(int64_t v, bool verify) override
    {
        DepthGuard d(m_Map, this);
        // Write access is demanded even when verify is false. That flag only governs the entry
        // checks below.
        requireWritable();
        if (verify) {
            // With two entries of value 5, the first not implemented and the second implemented
            // but not available, entryOf() gives the second, and the caller gets an access error
            // instead of an out-of-range one.
            EnumEntryNode* e = entryOf(v);
            if (!e)
                throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " is not an entry of enumeration '%s'", v,
                                             m_Name.c_str());
            if (!GenApi::IsAvailable(e->access()))
                throw ACCESS_EXCEPTION("Entry '%s' of enumeration '%s' is not available", e->symbolic().c_str(),
                                       m_Name.c_str());
        }
        m_Spec.set(this, v, verify);
    }
    std::string valueToString(bool verify, bool ignoreCache) override
    {
        int64_t v = getInt(verify, ignoreCache);
        EnumEntryNode* e = entryOf(v);
        if (!e)
            throw GENERIC_EXCEPTION("Value %" PRId64 " of enumeration '%s' has no entry", v, m_Name.c_str());
        return e->symbolic();
    }
    void valueFromString(const std::string& text, bool verify) override
    {
        // Surrounding blanks are dropped, then the text must equal a symbolic name. A number such
        // as "5" is not taken as a value.
        std::string s = trimmed(text.c_str());
        for (EnumEntryNode* e : m_Entries) {
            if (e->symbolic() == s) {
                // Checked here whatever verify says, because setInt() looks at the entry's
                // availability only when verify is true.
                if (!GenApi::IsAvailable(e->access()))
                    throw ACCESS_EXCEPTION("Entry '%s' of enumeration '%s' is not available", s.c_str(),
                                           m_Name.c_str());
                setInt(e->value(), verify);
                return;
            }
        }
        throw INVALID_ARGUMENT_EXCEPTION("'%s' is not an entry of enumeration '%s'", s.c_str(), m_Name.c_str());
    }

private:
    // What the entries make of the enumeration: RO when one is available,
    // else NA when one is implemented, else NI. Kept while it holds
    // (KeptAnswer.h), unless the first entry is available without a switch.
    EAccessMode entriesAccess()
    {
        // front() needs a list with at least one entry; finish() reports an enumeration that has
        // none.
        EnumEntryNode* first = m_Entries.front();
        // The cheap way out: an unswitched first entry that is available settles the answer
        // without a look at the kept one or at the other entries.
        if (!first->switched() && GenApi::IsAvailable(first->entryAccess()))
            return RO;
        EAccessMode known;
        if (m_EntriesAccess.recall(m_Map, known))
            return known;
        AnswerWork work(m_Map);
        // The result only climbs from NI over NA to RO. Entries NI, NA, NI give NA; entries NI,
        // NA, RO give RO, and the walk stops there.
        EAccessMode found = NI;
        for (EnumEntryNode* e : m_Entries) {
            EAccessMode m = e->entryAccess();
            if (GenApi::IsAvailable(m)) {
                found = RO;
                break;
            }
            if (m != NI)
                found = NA;
        }
        // The answer is stored only when the work says it lasts. Otherwise it serves this call
        // alone, and the next call walks the entries again.
        if (work.lasting(m_AccessFrame))
            m_EntriesAccess.keep(work, found, work.meanings());
        return found;
    }

    // The entry that stands for value v: of the entries with that value (a
    // description may switch them on and off), the first implemented one;
    // when none of them is, the first of them (it names the value, and
    // cannot be chosen).
    EnumEntryNode* entryOf(int64_t v) const
    {
        EnumEntryNode* first = nullptr;
        for (EnumEntryNode* e : m_Entries) {
            if (e->value() != v || e->failed())
                continue;
            // Asked only after the value matched, so entries with other values have no switching
            // nodes evaluated for this lookup.
            if (e->implemented())
                return e;
            if (!first)
                first = e;
        }
        return first;
    }
    ValueSpec<int64_t> m_Spec;
    ArenaVec<EnumEntryNode*> m_Entries;
    KeptAnswer<EAccessMode> m_EntriesAccess;
};

} // namespace

NodePtr makeEnumeration(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<EnumerationNode>(map, xml, name);
}

NodePtr createEnumEntry(NodeMapImpl* map, pugi::xml_node xml, NodeName name, NodeBase* enumeration)
{
    return makeNode<EnumEntryNode>(map, xml, name, enumeration, xml::attr(xml, "Name"));
}

void addEnumEntry(NodeBase* enumeration, NodeBase* entry)
{
    // The casts are unchecked: the first argument must come from makeEnumeration() and the second
    // from createEnumEntry().
    static_cast<EnumerationNode*>(enumeration)->addEntry(static_cast<EnumEntryNode*>(entry));
}

} // namespace detail
} // namespace GenApi_3_4
