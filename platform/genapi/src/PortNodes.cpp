// Ports and registers: the Port node, the register core every register-backed
// kind shares, and the plain Register node (a block of bytes).
#include "NodeFamilies.h"
#include "RegisterCore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace GenApi_3_4 {
namespace detail {

// Implements the device port links and the register access that register-backed nodes build on.
// While a description is loaded, configure takes in one XML element at a time and finish then
// checks that a port and a length were given. At run time getBytes and setBytes check the caller's
// buffer and go through read and write of the same core. The plain register node forwards to that
// core and adds only the conversion between bytes and hexadecimal text.
PortNode* asPort(NodeBase* node) { return static_cast<PortNode*>(node); }
// The release store comes last, so a thread that loads m_TargetBase with acquire and sees the new
// target also sees m_Target.
void connectPort(PortNode* port, IPort* target)
{
    port->m_Target = target;
    port->m_TargetBase.store(target, std::memory_order_release);
}
// Index 0 gives bit value 1 and index 3 gives 8. The index is capped because a shift by 64 or more
// is undefined, so ports from index 63 on share the top bit.
void numberPort(PortNode* port, size_t index) { port->m_PortBit = uint64_t(1) << std::min<size_t>(index, 63); }
std::string_view portName(PortNode* port) { return port->name(); }

// Returns true when the element belongs to the register core and false when the caller has to deal
// with it. Address, pAddress, pIndex and IntSwissKnife accumulate over repeated elements.
bool RegCore::configure(Builder& b, NodeBase* self, pugi::xml_node e, El id)
{
    // These three make the address depend on the values of other nodes.
    if (id == El::pAddress || id == El::pIndex || id == El::IntSwissKnife)
        fixedAddress = false;
    switch (id) {
    case El::Address:  // summed in wrapping arithmetic, as at run time
        // Signed overflow would be undefined, hence the detour through unsigned. Elements 0x1000
        // and 0x20 together contribute 0x1020.
        address = static_cast<int64_t>(static_cast<uint64_t>(address) + static_cast<uint64_t>(b.toInt(self, e)));
        return true;
    case El::pAddress: pAddress.push_back(b.ref(self, e)); return true;
    case El::pIndex: {
        Index ix{b.ref(self, e), 1, nullptr, false};
        if (pugi::xml_attribute a = e.attribute("Offset"))
            ix.offset = b.attrInt(self, e, "Offset");
        if (pugi::xml_attribute a = e.attribute("pOffset")) {
            std::string_view n = trimView(a.value());
            ix.pOffset = self->map()->find(n);
            if (!ix.pOffset)
                b.defect(e, "pOffset refers to unknown node '" + std::string(n) + "'");
            b.addRef(self, ix.pOffset);
        }
        // Decided after both attributes are parsed: an explicit Offset or a resolved pOffset rules
        // out stepping by length.
        ix.byLength = !e.attribute("Offset") && !ix.pOffset;
        indexes.push_back(ix);
        return true;
    }
    case El::Length:
        length = b.toInt(self, e);
        hasLength = true;
        if (length <= 0 || length > kMaxRegisterLength)
            b.defect(e, "register length " + std::to_string(length) + " is out of range");
        return true;
    case El::pLength: pLength = b.ref(self, e); hasLength = true; return true;
    case El::pPort: {
        NodeBase* p = b.ref(self, e);
        // asPort casts without a check, so the interface type is tested first.
        if (p->GetPrincipalInterfaceType() != intfIPort)
            b.defect(e, "<pPort> refers to '" + p->name() + "', which is not a port");
        port = asPort(p);
        return true;
    }
    case El::AccessMode: {
        std::string_view v = trimView(xml::text(e));
        if (!parseAccessMode(v, mode))
            b.defect(e, "unknown access mode '" + std::string(v) + "'");
        return true;
    }
    case El::Cachable: {
        std::string_view v = trimView(xml::text(e));
        if (!parseCachingMode(v, caching))
            b.defect(e, "unknown caching mode '" + std::string(v) + "'");
        return true;
    }
    case El::Endianess: {
        std::string_view v = trimView(xml::text(e));
        if (v == "BigEndian")
            littleEndian = false;
        else if (v == "LittleEndian")
            littleEndian = true;
        else
            b.defect(e, "unknown endianness '" + std::string(v) + "'");
        return true;
    }
    case El::IntSwissKnife: knives.push_back(configureAddressKnife(b, self, e)); return true;
    default: return false;
    }
}

// Runs after the elements are configured, as they may come in any order. Either Length or pLength
// satisfies the length check.
void RegCore::finish(Builder& b, NodeBase* self) const
{
    if (!port)
        b.defect(self->xml(), "register node without <pPort>");
    if (!hasLength)
        b.defect(self->xml(), "register node without <Length>");
}

// A buffer shorter than the register gets its leading bytes; a longer one is refused.
void RegCore::getBytes(NodeBase* self, uint8_t* buf, int64_t len, bool ignoreCache)
{
    if (len < 0 || (len > 0 && !buf))
        throw INVALID_ARGUMENT_EXCEPTION("Invalid buffer for register '%s'", self->name().c_str());
    int64_t have;
    const uint8_t* p = read(self, ignoreCache, have);
    if (len > have)
        throw OUT_OF_RANGE_EXCEPTION("Buffer of %" PRId64 " bytes exceeds register '%s' of %" PRId64 " bytes", len,
                                     self->name().c_str(), have);
    std::memcpy(buf, p, static_cast<size_t>(len));
}

// A full-length buffer is written directly. A shorter one replaces only the leading bytes, so 2
// bytes sent to an 8-byte register keep the last 6, at the cost of a read first.
void RegCore::setBytes(NodeBase* self, const uint8_t* buf, int64_t len)
{
    if (len < 0 || (len > 0 && !buf))
        throw INVALID_ARGUMENT_EXCEPTION("Invalid buffer for register '%s'", self->name().c_str());
    int64_t full = currentLength(self);
    if (len > full)
        throw OUT_OF_RANGE_EXCEPTION("Buffer of %" PRId64 " bytes exceeds register '%s' of %" PRId64 " bytes", len,
                                     self->name().c_str(), full);
    if (len == full) {
        write(self, buf, len);
        return;
    }
    int64_t have;
    // Bypasses the cache so that the bytes kept are current, not stale ones written back.
    const uint8_t* cur = read(self, true, have);
    std::vector<uint8_t> merged(cur, cur + have);
    std::memcpy(merged.data(), buf, static_cast<size_t>(len));
    write(self, merged.data(), have);
}

namespace {

// A block of bytes, shown as hexadecimal text.
class RegisterNode : public RegisterBacked<NodeBase> {
public:
    using RegisterBacked::RegisterBacked;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
    // The bytes are dropped; the call is made for the uncached read itself.
    void refresh() override
    {
        int64_t len;
        m_Reg.read(this, true, len);
    }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override { return m_Reg.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Reg.finish(b, this); }

    std::string valueToString(bool, bool ignoreCache) override
    {
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        std::string out = "0x";
        // Two digits and the terminating null.
        char buf[3];
        for (int64_t i = 0; i < len; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", p[i]);
            out += buf;
        }
        return out;
    }
    // Digits are taken in memory order: "0x0aFF" gives the bytes 0a and ff, whatever the
    // register's endianness. Text with fewer bytes than the register changes only the leading
    // ones, through setBytes.
    void valueFromString(const std::string& text, bool) override
    {
        std::string s = trimmed(text.c_str());
        if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            s = s.substr(2);
        if (s.size() % 2)
            throw INVALID_ARGUMENT_EXCEPTION("'%s' is no hexadecimal byte string", text.c_str());
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < s.size(); i += 2) {
            // Checked by hand because std::stoul would accept a sign or leading blank, as in "+5".
            // The casts keep negative char values out of isxdigit, where they are undefined.
            if (!std::isxdigit(static_cast<unsigned char>(s[i])) || !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
                throw INVALID_ARGUMENT_EXCEPTION("'%s' is no hexadecimal byte string", text.c_str());
            bytes.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
        }
        m_Reg.setBytes(this, bytes.data(), static_cast<int64_t>(bytes.size()));
    }
};

} // namespace

NodePtr makePort(NodeMapImpl* map, pugi::xml_node xml, NodeName name) { return makeNode<PortNode>(map, xml, name); }

NodePtr makeRegister(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<RegisterNode>(map, xml, name);
}

} // namespace detail
} // namespace GenApi_3_4
