// Integers and booleans: the integer side of the numeric core, Integer,
// IntReg, MaskedIntReg, StructEntry and Boolean.
#include "NodeFamilies.h"
#include "RegisterCore.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace GenApi_3_4 {
namespace detail {

namespace {

// Gives the text that parseIntText reads back to the same number for values the notation can hold.
// Address notations print just the low bits, 32 for IPv4 and 48 for MAC, and drop the rest.
std::string formatInt(int64_t v, ERepresentation r)
{
    char buf[64];
    switch (r) {
    // The cast shows the two's complement pattern, so -1 prints as 0xffffffffffffffff.
    case HexNumber: std::snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(v)); break;
    case IPV4Address:
        // Highest byte first: 0xC0A80001 prints as 192.168.0.1.
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned((v >> 24) & 255), unsigned((v >> 16) & 255),
                      unsigned((v >> 8) & 255), unsigned(v & 255));
        break;
    case MACAddress:
        std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((v >> 40) & 255),
                      unsigned((v >> 32) & 255), unsigned((v >> 24) & 255), unsigned((v >> 16) & 255),
                      unsigned((v >> 8) & 255), unsigned(v & 255));
        break;
    default: std::snprintf(buf, sizeof buf, "%" PRId64, v); break;
    }
    return buf;
}

// Tries the dotted address, then the colon address, then a plain number, whatever the
// representation of the node. Returns false for text that is none of these; out may already have
// been written by then, so use it after true alone.
bool parseIntText(const std::string& t, int64_t& out)
{
    std::string s = trimmed(t.c_str());
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 && b < 256 && c < 256 &&
        d < 256) {
        out = (int64_t(a) << 24) | (int64_t(b) << 16) | (int64_t(c) << 8) | int64_t(d);
        return true;
    }
    unsigned m[6];
    if (std::sscanf(s.c_str(), "%x:%x:%x:%x:%x:%x%c", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &tail) == 6) {
        out = 0;
        for (unsigned x : m) {
            if (x > 255)
                return false;
            // Earlier bytes move up by eight bits, so the first group ends in bits 40 to 47.
            out = (out << 8) | x;
        }
        return true;
    }
    if (s.empty())
        return false;
    // strtoull reports overflow through errno and does not reset it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    // The sign is taken off first so that the magnitude is parsed as unsigned and a prefix may
    // follow it: "-0x10" gives -16.
    bool neg = s[0] == '-';
    const char* p = s.c_str() + ((neg || s[0] == '+') ? 1 : 0);
    uint64_t u;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        u = std::strtoull(p + 2, &end, 16);
    else if (std::isdigit(static_cast<unsigned char>(p[0])))
        u = std::strtoull(p, &end, 10);
    else
        return false;
    // Refuses a magnitude above 64 bits and leftover characters, as in "12ab".
    if (errno || !end || *end)
        return false;
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude has no positive
    // int64_t. Hex text with the top bit set wraps to a negative value, which is how the output of
    // formatInt for -1 comes back as -1.
    out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return true;
}

// Reads the low bits of v as a two's complement number; bits must be at least 1. With v = 0xF0 and
// bits = 8, m is 0x80, the XOR gives 0x70, and subtracting 0x80 gives -16.
int64_t signExtend(uint64_t v, int bits)
{
    // A shift by 64 is undefined, so the full width is handled apart.
    if (bits >= 64)
        return static_cast<int64_t>(v);
    uint64_t m = uint64_t(1) << (bits - 1);
    v &= (uint64_t(1) << bits) - 1;
    return static_cast<int64_t>((v ^ m) - m);
}

} // namespace

// ---------------------------------------------------------------------------
// Integer side of the numeric core

int64_t IntNodeBase::GetInc()
{
    MapGuard g(m_Map);
    return incInt();
}

int64_autovector_t IntNodeBase::GetListOfValidValues(bool bounded)
{
    // Runs before the map's lock is taken.
    checkUsable();
    MapGuard g(m_Map);
    if (!bounded)
        return m_ValidSet;
    // The limits are worked out at the time of the call, so the filtered list can change with the
    // nodes behind the bounds and with imposed limits.
    int64_t lo = minInt(), hi = maxInt();
    int64_autovector_t out;
    for (int64_t v : m_ValidSet)
        if (v >= lo && v <= hi)
            out.push_back(v);
    return out;
}

// The increment given by the description wins over the one the concrete node supplies. The depth
// guard covers both, since either may ask another node.
int64_t IntNodeBase::incInt()
{
    DepthGuard d(m_Map, this);
    int64_t v = m_Inc.set ? evalInt(m_Inc) : naturalInc();
    // An increment that reads 0 stays 0 (no grid); a negative one is 1.
    return v < 0 ? 1 : v;
}

// Bounds come first, then either the list of valid values or the increment. NumericNode calls this
// before a verified write and after a verified read, so a read can raise here too.
void IntNodeBase::checkValue(int64_t v)
{
    int64_t lo = minInt(), hi = maxInt();
    checkBounds(v, lo, hi);
    if (!m_ValidSet.empty()) {
        if (std::find(m_ValidSet.begin(), m_ValidSet.end(), v) == m_ValidSet.end())
            throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of node '%s' is not in its list of valid values", v,
                                         m_Name.c_str());
        // A list replaces the increment: a listed value need not lie on the grid.
        return;
    }
    // Increments 0 and 1 accept each value within the bounds, and skipping 0 also avoids a
    // division by zero.
    int64_t inc = incInt();
    if (inc > 1) {
        // v is not below lo here, but the signed difference could overflow with a minimum near
        // INT64_MIN, hence unsigned. With minimum 2 and increment 4, 10 gives 8 and passes, while
        // 9 gives 7 and raises.
        uint64_t diff = static_cast<uint64_t>(v) - static_cast<uint64_t>(lo);
        if (diff % static_cast<uint64_t>(inc) != 0)
            raiseOffIncrement(v, lo, inc);
    }
}

std::string IntNodeBase::valueToString(bool verify, bool ignoreCache)
{
    int64_t v = getInt(verify, ignoreCache);
    return formatInt(v, GetRepresentation());
}

void IntNodeBase::valueFromString(const std::string& text, bool verify)
{
    int64_t v;
    if (!parseIntText(text, v))
        throw INVALID_ARGUMENT_EXCEPTION("'%s' is not an integer for node '%s'", text.c_str(), m_Name.c_str());
    setInt(v, verify);
}

// Shared numeric elements are tried first, then the list of valid values, then those of the
// concrete node through configureOwn. False means that none of them took the element.
bool IntNodeBase::configureElement(Builder& b, pugi::xml_node e, El id)
{
    if (configureNumeric(b, e, id))
        return true;
    if (id != El::ValidValueSet)
        return configureOwn(b, e, id);
    std::string s = trimmed(xml::text(e));
    size_t pos = 0;
    // The end position is allowed so that text ending in a separator finishes with an empty item.
    // Empty items are skipped: "1; 2,,0x10" gives 1, 2 and 16.
    while (pos <= s.size()) {
        size_t end = s.find_first_of(";,", pos);
        std::string item = trimmed(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos).c_str());
        int64_t v;
        if (!item.empty()) {
            if (!parseIntText(item, v))
                b.defect(e, "bad valid value '" + item + "'");
            m_ValidSet.push_back(v);
        }
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// Integer: a constant, another node's value, or a selector's table.

class IntegerNode : public IntNodeBase {
public:
    using IntNodeBase::IntNodeBase;
    // The mode of the value source is restricted further by the nodes that supply the minimum,
    // maximum and increment.
    EAccessMode baseAccess() override { return withBoundsAccess(m_Spec.access(this)); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Spec.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Spec.finish(b, this); }
    bool hasOwnCache() const override { return m_Spec.constantValue(); }

protected:
    int64_t readValue(bool verify, bool ignoreCache) override { return m_Spec.get(this, verify, ignoreCache); }
    void writeValue(int64_t v, bool verify) override { m_Spec.set(this, v, verify); }
    // Bounds and increment of the value node selected now, or of the pValue.
    int64_t naturalMin() override
    {
        // Null stands for a constant, which has no node to take limits from and so gets the full
        // range. With an index, the node is chosen anew at each call, so the limits follow the
        // selector.
        NodeBase* n = m_Spec.boundsNode(this);
        return n ? n->minInt() : INT64_MIN;
    }
    int64_t naturalMax() override
    {
        NodeBase* n = m_Spec.boundsNode(this);
        return n ? n->maxInt() : INT64_MAX;
    }
    int64_t naturalInc() override
    {
        NodeBase* n = m_Spec.boundsNode(this);
        return n ? n->incInt() : 1;
    }
    // Just the pValue link is followed; without one, GetRepresentation ends at PureNumber unless
    // the node states its own.
    NodeBase* representationSource() const override { return m_Spec.pValue; }

    ValueSpec<int64_t> m_Spec;
};

// ---------------------------------------------------------------------------
// IntReg, MaskedIntReg and StructEntry: a whole register or a bit field of it.

class IntRegNode : public RegisterBacked<IntNodeBase> {
public:
    IntRegNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name, bool masked)
        : RegisterBacked(map, xml, name), m_Masked(masked)
    {
    }
    // Reads past the cache for the effect on the register's kept bytes; the value itself is
    // dropped.
    void refresh() override { getInt(false, true); }

    bool configureOwn(Builder& b, pugi::xml_node e, El id) override
    {
        if (m_Reg.configure(b, this, e, id))
            return true;
        switch (id) {
        case El::Sign: {
            std::string_view v = trimView(xml::text(e));
            if (v == "Signed")
                m_Signed = true;
            else if (v == "Unsigned")
                m_Signed = false;
            else
                b.defect(e, "unknown sign '" + std::string(v) + "'");
            return true;
        }
        // Bit elements are recorded either way, but are reported as taken for a masked register
        // alone.
        case El::LSB: m_Lsb = bitNumber(b, e); m_HasLsb = true; return m_Masked;
        case El::MSB: m_Msb = bitNumber(b, e); m_HasMsb = true; return m_Masked;
        // A single bit is a field whose two ends coincide, so the width comes out as 1.
        case El::Bit: m_Lsb = m_Msb = bitNumber(b, e); m_HasLsb = m_HasMsb = true; return m_Masked;
        default: return false;
        }
    }

    void finish(Builder& b) override
    {
        m_Reg.finish(b, this);
        // A length that comes from another node is not known yet; checkLength tests it at each
        // access instead.
        if (!m_Reg.pLength && !m_Masked && m_Reg.length > 8)
            b.defect(m_Xml, "integer register longer than 8 bytes");
        if (m_Masked) {
            if (!m_HasLsb && !m_HasMsb)
                b.defect(m_Xml, "masked register without <Bit> or <LSB>/<MSB>");
            // One end given alone makes a one-bit field at that position.
            if (!m_HasLsb)
                m_Lsb = m_Msb;
            if (!m_HasMsb)
                m_Msb = m_Lsb;
            // Catches the -1 and 64 to which bitNumber limits numbers out of range. Whether the
            // field fits the register depends on its length and is tested in field.
            if (m_Lsb < 0 || m_Msb < 0 || m_Lsb > 63 || m_Msb > 63)
                b.defect(m_Xml, "bit numbers out of range");
        }
    }

protected:
    // A bit number; one out of range stays out of range for the check in
    // finish (instead of being cut down to an int).
    int bitNumber(Builder& b, pugi::xml_node e)
    {
        return static_cast<int>(std::min<int64_t>(std::max<int64_t>(b.toInt(this, e), -1), 64));
    }

    // Shift and width of the bit field within the register.
    void field(int64_t len, int& shift, int& width) const
    {
        // The two ends may come in either order, so they are sorted first.
        int lo = std::min(m_Lsb, m_Msb), hi = std::max(m_Lsb, m_Msb);
        width = hi - lo + 1;
        // Little-endian registers count bits from the least significant one, big-endian ones from
        // the most significant. Bits 0 to 7 of a 4-byte register give shift 0 in the first case
        // and 32 - 1 - 7 = 24 in the second.
        shift = m_Reg.littleEndian ? lo : static_cast<int>(len * 8 - 1 - hi);
        if (shift < 0 || shift + width > len * 8)
            throw GENERIC_EXCEPTION("Bit field of node '%s' lies outside its %" PRId64 "-byte register", m_Name.c_str(),
                                    len);
    }

    // Eight bytes is the limit of the 64-bit raw value and of the buffer in writeValue, so this
    // must come before decoding or encoding.
    void checkLength(int64_t len) const
    {
        if (len > 8)
            throw GENERIC_EXCEPTION("Integer register '%s' is longer than 8 bytes", m_Name.c_str());
    }

    int64_t readValue(bool, bool ignoreCache) override
    {
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        checkLength(len);
        uint64_t raw = decodeUnsigned(p, len, m_Reg.littleEndian);
        // An unsigned 8-byte value with its top bit set comes out negative, as int64_t is the
        // value type.
        if (!m_Masked)
            return m_Signed ? signExtend(raw, static_cast<int>(len * 8)) : static_cast<int64_t>(raw);
        int shift, width;
        field(len, shift, width);
        uint64_t v = raw >> shift;
        // The mask for a 64-bit field would need a shift by 64, which is undefined; such a field
        // needs no mask.
        if (width < 64)
            v &= (uint64_t(1) << width) - 1;
        return m_Signed ? signExtend(v, width) : static_cast<int64_t>(v);
    }

    void writeValue(int64_t v, bool) override
    {
        int64_t len = m_Reg.currentLength(this);
        checkLength(len);
        int bits = static_cast<int>(len * 8);
        int shift = 0, width = bits;
        if (m_Masked)
            field(len, shift, width);
        // Tested even when the write is not verified, because excess bits would otherwise be cut
        // off and a different number stored.
        if (!fits(v, width))
            throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " does not fit the %d-bit field of node '%s'", v, width,
                                         m_Name.c_str());
        uint64_t raw = static_cast<uint64_t>(v);
        // A bit field is written by reading the register, replacing the field and writing the
        // whole back, so neighbouring bits survive. With old 0xABCD, shift 4, width 8 and value
        // 0x12, the mask is 0x0FF0 and the result 0xA12D.
        if (m_Masked) {
            int64_t have;
            // An uncached register is read afresh, as its other bits may have changed; otherwise
            // kept bytes may serve.
            const uint8_t* cur = m_Reg.read(this, m_Reg.caching == NoCache, have);
            uint64_t old = decodeUnsigned(cur, have, m_Reg.littleEndian);
            uint64_t mask = (width >= 64 ? ~uint64_t(0) : ((uint64_t(1) << width) - 1)) << shift;
            // The mask also cuts off the sign bits that a negative value carries above the field.
            raw = (old & ~mask) | ((raw << shift) & mask);
        }
        uint8_t buf[8];
        encodeUnsigned(raw, buf, len, m_Reg.littleEndian);
        m_Reg.write(this, buf, len);
    }

    // Tests the value against the range of the field: 8 bits hold -128 to 127 signed and 0 to 255
    // unsigned. At 64 bits each int64_t passes, negative ones included, as its pattern fits.
    bool fits(int64_t v, int width) const
    {
        if (width >= 64)
            return true;
        if (m_Signed) {
            int64_t lo = -(int64_t(1) << (width - 1)), hi = (int64_t(1) << (width - 1)) - 1;
            return v >= lo && v <= hi;
        }
        return v >= 0 && static_cast<uint64_t>(v) <= (uint64_t(1) << width) - 1;
    }

    // Width in bits from which the natural limits follow. The cap at 8 bytes keeps the shifts in
    // naturalMin and naturalMax within 64 bits.
    int fieldWidth()
    {
        int64_t len = m_Reg.pLength ? m_Reg.currentLength(this) : m_Reg.length;
        if (!m_Masked)
            return static_cast<int>(std::min<int64_t>(len, 8) * 8);
        return std::abs(m_Lsb - m_Msb) + 1;
    }
    int64_t naturalMin() override
    {
        int w = fieldWidth();
        if (!m_Signed || w >= 64)
            return m_Signed ? INT64_MIN : 0;
        return -(int64_t(1) << (w - 1));
    }
    int64_t naturalMax() override
    {
        int w = fieldWidth();
        // An unsigned 64-bit register is also limited to INT64_MAX, the largest value the
        // interface can carry.
        if (w >= 64)
            return INT64_MAX;
        return m_Signed ? (int64_t(1) << (w - 1)) - 1 : static_cast<int64_t>((uint64_t(1) << w) - 1);
    }

    bool m_Masked;
    bool m_Signed = false;
    int m_Lsb = 0, m_Msb = 0;
    bool m_HasLsb = false, m_HasMsb = false;
};

// ---------------------------------------------------------------------------
// Boolean: an integer value that is either the on or the off value.

class BooleanNode : public NodeBase, public IBoolean {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
    EAccessMode baseAccess() override { return m_Spec.access(this); }
    bool hasOwnCache() const override { return m_Spec.constantValue(); }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        switch (id) {
        case El::OnValue: m_On = b.toInt(this, e); return true;
        case El::OffValue: m_Off = b.toInt(this, e); return true;
        default: return m_Spec.configure(b, this, e, id);
        }
    }
    void finish(Builder& b) override
    {
        m_Spec.finish(b, this);
        // With equal values getInt could not tell on from off.
        if (m_On == m_Off)
            b.defect(m_Xml, "<OnValue> equals <OffValue>");
    }

    void SetValue(bool Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setInt(Value ? 1 : 0, Verify);
    }
    // As the numeric nodes' reads (NumericNode::GetValue).
    bool GetValue(bool Verify = false, bool IgnoreCache = false) const override
    {
        // The interface makes this read const, while getInt and publishing are not.
        auto* self = const_cast<BooleanNode*>(this);
        const bool plain = !Verify && !IgnoreCache;
        bool v;
        // Tried before the lock is taken; a verified read or one past the cache goes round it.
        if (plain && m_Published.recall(m_Map, v))
            return v;
        MapGuard g(m_Map);
        // Must exist before the value is read, since it tells afterwards whether what the read
        // rested on lasts and the result may be published.
        ValueWork work(m_Map);
        self->requireReadable();
        v = self->getInt(Verify, IgnoreCache) != 0;
        if (plain && work.lasting())
            self->m_Published.publish(work, v);
        return v;
    }

    // Translates the stored number to 0 or 1. With on value 5 and off value 3, 5 reads as 1, 3 as
    // 0, and 4 raises.
    int64_t getInt(bool verify, bool ignoreCache) override
    {
        DepthGuard d(m_Map, this);
        int64_t v = m_Spec.get(this, verify, ignoreCache);
        if (v == m_On)
            return 1;
        if (v == m_Off)
            return 0;
        throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of boolean node '%s' is neither its on nor its off value", v,
                                     m_Name.c_str());
    }
    void setInt(int64_t v, bool verify) override
    {
        DepthGuard d(m_Map, this);
        requireWritable();
        // Applies with or without verification: callers pass the logical state, not the stored on
        // or off number.
        if (v != 0 && v != 1)
            throw OUT_OF_RANGE_EXCEPTION("Boolean node '%s' takes 0 or 1", m_Name.c_str());
        m_Spec.set(this, v ? m_On : m_Off, verify);
    }
    int64_t minInt() override { return 0; }
    int64_t maxInt() override { return 1; }
    std::string valueToString(bool verify, bool ignoreCache) override
    {
        return getInt(verify, ignoreCache) ? "1" : "0";
    }
    void valueFromString(const std::string& text, bool verify) override
    {
        std::string s = trimmed(text.c_str());
        // Lower-casing a copy makes "TRUE" and "True" match, while the error message still shows
        // the text as given.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        if (s == "1" || s == "true")
            setInt(1, verify);
        else if (s == "0" || s == "false")
            setInt(0, verify);
        else
            throw INVALID_ARGUMENT_EXCEPTION("'%s' is not a boolean for node '%s'", text.c_str(), m_Name.c_str());
    }

private:
    ValueSpec<int64_t> m_Spec;
    int64_t m_On = 1, m_Off = 0;
    PublishedValue m_Published;
};

} // namespace

NodePtr makeInteger(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<IntegerNode>(map, xml, name);
}

NodePtr makeIntReg(NodeMapImpl* map, pugi::xml_node xml, NodeName name, bool masked)
{
    return makeNode<IntRegNode>(map, xml, name, masked);
}

NodePtr makeBoolean(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<BooleanNode>(map, xml, name);
}

// A structure entry is a masked register node built from its own element. The enclosing element is
// attached as its parent before the node is handed back.
NodePtr createStructEntry(NodeMapImpl* map, pugi::xml_node entry, pugi::xml_node structReg, NodeName name)
{
    NodePtr n = makeNode<IntRegNode>(map, entry, name, true);
    n->m_ParentXml = structReg;
    return n;
}

} // namespace detail
} // namespace GenApi_3_4
