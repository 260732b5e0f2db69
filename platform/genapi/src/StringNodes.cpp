// Strings: String (a text kept in the map or taken from another node) and
// StringReg (a text in a register).
#include "NodeFamilies.h"
#include "RegisterCore.h"

namespace GenApi_3_4 {
namespace detail {

namespace {

// What both string kinds share: the IString calls on the engine side's text.
class StringNodeBase : public NodeBase, public IString {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
    void SetValue(const gcstring& Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        // No access check is needed here, because setString checks for itself that the node is
        // writable.
        setString(Value, Verify);
    }
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        // Checked here because the getString overrides below make no readability check of their
        // own; valueToString goes straight to getString and skips this one.
        requireReadable();
        return getString(Verify, IgnoreCache);
    }
    int64_t GetMaxLength() override
    {
        checkUsable();
        MapGuard g(m_Map);
        return maxStringLength();
    }
    std::string valueToString(bool verify, bool ignoreCache) override { return getString(verify, ignoreCache); }
    void valueFromString(const std::string& text, bool verify) override { setString(text, verify); }
};

class StringNode : public StringNodeBase {
public:
    using StringNodeBase::StringNodeBase;
    EAccessMode baseAccess() override { return m_pValue ? m_pValue->access() : RW; }
    // Without a pValue the text is held in this node itself; with one, nothing is kept here and
    // each call goes on to that node.
    bool hasOwnCache() const override { return !m_pValue; }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        switch (id) {
        case El::Value: m_Value = xml::text(e); m_HasValue = true; return true;
        case El::pValue: m_pValue = b.ref(this, e); return true;
        default: return false;
        }
    }
    void finish(Builder& b) override
    {
        if (!m_HasValue && !m_pValue)
            b.defect(m_Xml, "string without <Value> or <pValue>");
        // The limit is fixed once from the text in the description and never falls below 256: a
        // 300-byte text gives 300, a 10-byte one 256. Later writes don't move it.
        m_MaxLength = std::max<int64_t>(static_cast<int64_t>(m_Value.size()), 256);
    }
    std::string getString(bool verify, bool ignoreCache) override
    {
        DepthGuard d(m_Map, this);
        return m_pValue ? m_pValue->getString(verify, ignoreCache) : m_Value;
    }
    void setString(const std::string& v, bool verify) override
    {
        DepthGuard d(m_Map, this);
        requireWritable();
        if (m_pValue) {
            // The target applies its own length limit; m_MaxLength is not consulted on this path.
            m_pValue->setString(v, verify);
            return;
        }
        // Tested before the assignment, so a text that is too long leaves the old one in place.
        if (static_cast<int64_t>(v.size()) > m_MaxLength)
            throw OUT_OF_RANGE_EXCEPTION("Text of %zu characters exceeds the maximum length %" PRId64 " of node '%s'",
                                         v.size(), m_MaxLength, m_Name.c_str());
        m_Value = v;
        m_Map->changed(this);
    }
    int64_t maxStringLength() override { return m_pValue ? m_pValue->maxStringLength() : m_MaxLength; }

private:
    std::string m_Value;
    // Tells an empty <Value> from a missing one, which m_Value alone cannot.
    bool m_HasValue = false;
    NodeBase* m_pValue = nullptr;
    int64_t m_MaxLength = 256;
};

// The IString calls and the raw byte calls of IRegister work on the same m_Reg, so they share one
// cache.
class StringRegNode : public RegisterBacked<StringNodeBase> {
public:
    using RegisterBacked::RegisterBacked;
    // The text is dropped; the call is made to read the register past its cache, which refills the
    // kept bytes unless the register is NoCache.
    void refresh() override { getString(false, true); }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override { return m_Reg.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Reg.finish(b, this); }

    std::string getString(bool, bool ignoreCache) override
    {
        DepthGuard d(m_Map, this);
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        // The text ends at the first zero byte, or fills the register when there is none: 'A',
        // 'B', 0, 'x' in a 4-byte register gives n = 2.
        const void* nul = std::memchr(p, 0, static_cast<size_t>(len));
        size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : static_cast<size_t>(len);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    void setString(const std::string& v, bool) override
    {
        DepthGuard d(m_Map, this);
        requireWritable();
        int64_t len = m_Reg.currentLength(this);
        // A text exactly as long as the register is accepted and stored without a terminating
        // zero, which getString allows for.
        if (static_cast<int64_t>(v.size()) > len)
            throw OUT_OF_RANGE_EXCEPTION("Text of %zu characters exceeds the maximum length %" PRId64 " of node '%s'",
                                         v.size(), len, m_Name.c_str());
        // The whole register is written, padded with zeros, so no tail of a longer earlier text
        // survives: "AB" in 8 bytes is followed by six zeros. RegCore::write also keeps a
        // WriteThrough value only when the full length was written.
        std::vector<uint8_t> buf(static_cast<size_t>(len), 0);
        std::memcpy(buf.data(), v.data(), v.size());
        m_Reg.write(this, buf.data(), len);
    }
    int64_t maxStringLength() override { return m_Reg.currentLength(this); }
};

} // namespace

NodePtr makeString(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<StringNode>(map, xml, name);
}

NodePtr makeStringReg(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<StringRegNode>(map, xml, name);
}

} // namespace detail
} // namespace GenApi_3_4
