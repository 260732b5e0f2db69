// The node kinds of device descriptions.
#include "Engine.h"
#include "Xml.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace GenApi_3_4 {
namespace detail {

namespace {

constexpr int64_t kMaxRegisterLength = 1 << 24;

int64_t evalInt(const NumParam& p, bool ignoreCache = false)
{
    return p.node ? p.node->getInt(false, ignoreCache) : p.i;
}

double evalFloat(const NumParam& p, bool ignoreCache = false)
{
    return p.node ? p.node->getFloat(false, ignoreCache) : p.d;
}

// Value of a node that comes from a constant, another node, or a table
// indexed by a selector.
template <class T>
struct ValueSpec {
    NodeBase* pValue = nullptr;
    bool hasConst = false;
    T value{};
    NodeBase* pIndex = nullptr;
    struct Indexed {
        int64_t index;
        NodeBase* node;
        T value;
    };
    std::vector<Indexed> indexed;
    bool hasDefault = false;
    NodeBase* pDefault = nullptr;
    T defValue{};
    std::vector<NodeBase*> copies;

    static T constant(Builder& b, NodeBase* self, pugi::xml_node e)
    {
        if constexpr (std::is_same<T, double>::value)
            return b.toFloat(self, e);
        else
            return b.toInt(self, e);
    }

    bool configure(Builder& b, NodeBase* self, pugi::xml_node e, El id)
    {
        switch (id) {
        case El::Value: value = constant(b, self, e); hasConst = true; return true;
        case El::pValue: pValue = b.ref(self, e); return true;
        case El::pValueCopy: copies.push_back(b.ref(self, e)); return true;
        case El::pIndex: pIndex = b.ref(self, e); return true;
        case El::ValueIndexed: indexed.push_back({b.attrInt(self, e, "Index"), nullptr, constant(b, self, e)}); return true;
        case El::pValueIndexed: indexed.push_back({b.attrInt(self, e, "Index"), b.ref(self, e), T{}}); return true;
        case El::ValueDefault: defValue = constant(b, self, e); hasDefault = true; return true;
        case El::pValueDefault: pDefault = b.ref(self, e); hasDefault = true; return true;
        default: return false;
        }
    }

    void finish(Builder& b, NodeBase* self) const
    {
        if (!pValue && !hasConst && !pIndex)
            b.fail(self->xml(), "node has neither <Value> nor <pValue>");
        if (pIndex && indexed.empty() && !hasDefault)
            b.fail(self->xml(), "<pIndex> without indexed values");
    }

    // The node that holds the value, or the constant slot.
    NodeBase* target(NodeBase* self, T*& slot)
    {
        slot = nullptr;
        if (pIndex) {
            int64_t idx = pIndex->getInt(false, false);
            for (Indexed& x : indexed) {
                if (x.index == idx) {
                    if (x.node)
                        return x.node;
                    slot = &x.value;
                    return nullptr;
                }
            }
            if (pDefault)
                return pDefault;
            if (hasDefault) {
                slot = &defValue;
                return nullptr;
            }
            throw GENERIC_EXCEPTION("Node '%s' has no value for index %" PRId64, self->name().c_str(), idx);
        }
        if (pValue)
            return pValue;
        slot = &value;
        return nullptr;
    }

    EAccessMode access(NodeBase* self)
    {
        try {
            if (pIndex && !GenApi::IsReadable(pIndex->access()))
                return NA;
            T* slot;
            NodeBase* n = target(self, slot);
            return n ? n->access() : RW;
        } catch (const GenICam::GenericException&) {
            return NA;
        }
    }

    T get(NodeBase* self, bool verify, bool ignoreCache)
    {
        T* slot;
        NodeBase* n = target(self, slot);
        if (!n)
            return *slot;
        if constexpr (std::is_same<T, double>::value)
            return n->getFloat(verify, ignoreCache);
        else
            return n->getInt(verify, ignoreCache);
    }

    void set(NodeBase* self, T v, bool verify)
    {
        T* slot;
        NodeBase* n = target(self, slot);
        if (!n) {
            *slot = v;
            self->map()->changed(self);
        } else if constexpr (std::is_same<T, double>::value) {
            n->setFloat(v, verify);
        } else {
            n->setInt(v, verify);
        }
        for (NodeBase* c : copies) {
            if constexpr (std::is_same<T, double>::value)
                c->setFloat(v, verify);
            else
                c->setInt(v, verify);
        }
    }

    bool constantValue() const { return !pValue && !pIndex; }
};

ERepresentation parseRepresentation(Builder& b, pugi::xml_node e)
{
    ERepresentation r;
    std::string v = trimmed(xml::text(e));
    if (!ERepresentationClass::FromString(v, &r))
        b.fail(e, "unknown representation '" + v + "'");
    return r;
}

std::string formatInt(int64_t v, ERepresentation r)
{
    char buf[64];
    switch (r) {
    case HexNumber: std::snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(v)); break;
    case IPV4Address:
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
            out = (out << 8) | x;
        }
        return true;
    }
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    bool neg = s[0] == '-';
    const char* p = s.c_str() + ((neg || s[0] == '+') ? 1 : 0);
    uint64_t u;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        u = std::strtoull(p + 2, &end, 16);
    else if (std::isdigit(static_cast<unsigned char>(p[0])))
        u = std::strtoull(p, &end, 10);
    else
        return false;
    if (errno || !end || *end)
        return false;
    out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return true;
}

// ---------------------------------------------------------------------------
// Ports and registers

} // namespace

class PortNode : public NodeBase, public IPort {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
    EAccessMode baseAccess() override
    {
        if (!m_Target)
            return NA;
        return m_Target->GetAccessMode();
    }
    void Read(void* pBuffer, int64_t Address, int64_t Length) override
    {
        MapGuard g(m_Map);
        readPort(pBuffer, Address, Length);
    }
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override
    {
        MapGuard g(m_Map);
        writePort(pBuffer, Address, Length);
        m_Map->rangeWritten(this, this, Address, Length);
    }
    void readPort(void* buf, int64_t address, int64_t length)
    {
        if (!m_Target)
            throw ACCESS_EXCEPTION("Port '%s' is not connected", m_Name.c_str());
        m_Target->Read(buf, address, length);
    }
    void writePort(const void* buf, int64_t address, int64_t length)
    {
        if (!m_Target)
            throw ACCESS_EXCEPTION("Port '%s' is not connected", m_Name.c_str());
        m_Target->Write(buf, address, length);
    }
    bool configureElement(Builder&, pugi::xml_node, El id) override
    {
        return id == El::ChunkID || id == El::SwapEndianess || id == El::CacheChunkData || id == El::pChunkID;
    }
    IPort* m_Target = nullptr;
};

PortNode* asPort(NodeBase* node) { return static_cast<PortNode*>(node); }
void connectPort(PortNode* port, IPort* target) { port->m_Target = target; }
std::string_view portName(PortNode* port) { return port->name(); }

namespace {

// Address, length, port and cache of a register.
struct RegCore {
    int64_t address = 0;
    std::vector<NodeBase*> pAddress;
    struct Index {
        NodeBase* node;
        int64_t offset;
        NodeBase* pOffset;
    };
    std::vector<Index> indexes;
    int64_t length = 0;
    bool hasLength = false;
    NodeBase* pLength = nullptr;
    PortNode* port = nullptr;
    EAccessMode mode = RO;
    ECachingMode caching = WriteThrough;
    bool littleEndian = true;

    std::vector<uint8_t> cache;
    bool valid = false;
    int64_t cachedAddress = 0;

    bool configure(Builder& b, NodeBase* self, pugi::xml_node e, El id)
    {
        switch (id) {
        case El::Address: address += b.toInt(self, e); return true;
        case El::pAddress: pAddress.push_back(b.ref(self, e)); return true;
        case El::pIndex: {
            Index ix{b.ref(self, e), 1, nullptr};
            if (pugi::xml_attribute a = e.attribute("Offset"))
                ix.offset = b.attrInt(self, e, "Offset");
            if (pugi::xml_attribute a = e.attribute("pOffset")) {
                std::string_view n = trimView(a.value());
                ix.pOffset = self->map()->find(n);
                if (!ix.pOffset)
                    b.fail(e, "pOffset refers to unknown node '" + std::string(n) + "'");
                b.addRef(self, ix.pOffset);
            }
            indexes.push_back(ix);
            return true;
        }
        case El::Length:
            length = b.toInt(self, e);
            hasLength = true;
            if (length <= 0 || length > kMaxRegisterLength)
                b.fail(e, "register length " + std::to_string(length) + " is out of range");
            return true;
        case El::pLength: pLength = b.ref(self, e); hasLength = true; return true;
        case El::pPort: {
            NodeBase* p = b.ref(self, e);
            if (p->GetPrincipalInterfaceType() != intfIPort)
                b.fail(e, "<pPort> refers to '" + p->name() + "', which is not a port");
            port = asPort(p);
            return true;
        }
        case El::AccessMode: {
            std::string_view v = trimView(xml::text(e));
            if (!parseAccessMode(v, mode))
                b.fail(e, "unknown access mode '" + std::string(v) + "'");
            return true;
        }
        case El::Cachable: {
            std::string_view v = trimView(xml::text(e));
            if (!parseCachingMode(v, caching))
                b.fail(e, "unknown caching mode '" + std::string(v) + "'");
            return true;
        }
        case El::Endianess: {
            std::string_view v = trimView(xml::text(e));
            if (v == "BigEndian")
                littleEndian = false;
            else if (v == "LittleEndian")
                littleEndian = true;
            else
                b.fail(e, "unknown endianess '" + std::string(v) + "'");
            return true;
        }
        case El::IntSwissKnife:
            b.fail(e, "inline <IntSwissKnife> addresses are not supported; use <pAddress>");
        default: return false;
        }
    }

    void finish(Builder& b, NodeBase* self) const
    {
        if (!port)
            b.fail(self->xml(), "register node without <pPort>");
        if (!hasLength)
            b.fail(self->xml(), "register node without <Length>");
    }

    int64_t currentAddress()
    {
        // Wrapping arithmetic: odd selector values give odd addresses, which
        // the device rejects, never undefined behaviour here.
        uint64_t a = static_cast<uint64_t>(address);
        for (NodeBase* n : pAddress)
            a += static_cast<uint64_t>(n->getInt(false, false));
        for (Index& ix : indexes)
            a += static_cast<uint64_t>(ix.node->getInt(false, false)) *
                 static_cast<uint64_t>(ix.pOffset ? ix.pOffset->getInt(false, false) : ix.offset);
        return static_cast<int64_t>(a);
    }

    int64_t currentLength(NodeBase* self)
    {
        int64_t l = pLength ? pLength->getInt(false, false) : length;
        if (l <= 0 || l > kMaxRegisterLength)
            throw OUT_OF_RANGE_EXCEPTION("Register '%s' has length %" PRId64 ", out of range", self->name().c_str(), l);
        return l;
    }

    EAccessMode access() { return combineAccess(mode, port->access()); }

    // The register's bytes, from the cache when allowed.
    const uint8_t* read(NodeBase* self, bool ignoreCache, int64_t& len)
    {
        int64_t a = currentAddress();
        len = currentLength(self);
        if (valid && !ignoreCache && a == cachedAddress && static_cast<int64_t>(cache.size()) == len)
            return cache.data();
        valid = false;
        cache.resize(static_cast<size_t>(len));
        port->readPort(cache.data(), a, len);
        cachedAddress = a;
        valid = caching != NoCache;
        return cache.data();
    }

    void write(NodeBase* self, const uint8_t* data, int64_t len)
    {
        int64_t a = currentAddress();
        valid = false;
        port->writePort(data, a, len);
        if (caching == WriteThrough && len == currentLength(self)) {
            cache.assign(data, data + len);
            cachedAddress = a;
            valid = true;
        }
        self->map()->rangeWritten(self, port, a, len);
        self->map()->changed(self);
    }

    bool range(const PortNode*& p, int64_t& a, int64_t& l) const
    {
        p = port;
        a = cachedAddress;
        l = static_cast<int64_t>(cache.size());
        return true;
    }

    void getBytes(NodeBase* self, uint8_t* buf, int64_t len, bool ignoreCache)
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

    void setBytes(NodeBase* self, const uint8_t* buf, int64_t len)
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
        const uint8_t* cur = read(self, true, have);
        std::vector<uint8_t> merged(cur, cur + have);
        std::memcpy(merged.data(), buf, static_cast<size_t>(len));
        write(self, merged.data(), have);
    }
};

uint64_t decodeUnsigned(const uint8_t* p, int64_t len, bool little)
{
    uint64_t v = 0;
    if (little)
        for (int64_t i = len - 1; i >= 0; --i)
            v = (v << 8) | p[i];
    else
        for (int64_t i = 0; i < len; ++i)
            v = (v << 8) | p[i];
    return v;
}

void encodeUnsigned(uint64_t v, uint8_t* p, int64_t len, bool little)
{
    for (int64_t i = 0; i < len; ++i) {
        uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
        p[little ? i : len - 1 - i] = byte;
    }
}

int64_t signExtend(uint64_t v, int bits)
{
    if (bits >= 64)
        return static_cast<int64_t>(v);
    uint64_t m = uint64_t(1) << (bits - 1);
    v &= (uint64_t(1) << bits) - 1;
    return static_cast<int64_t>((v ^ m) - m);
}

// ---------------------------------------------------------------------------
// Integer family

class IntNodeBase : public NodeBase, public IInteger {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

    void SetValue(int64_t Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setInt(Value, Verify);
    }
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        int64_t v = getInt(Verify, IgnoreCache);
        if (Verify)
            checkValue(v);
        return v;
    }
    int64_t GetMin() override
    {
        MapGuard g(m_Map);
        return minInt();
    }
    int64_t GetMax() override
    {
        MapGuard g(m_Map);
        return maxInt();
    }
    EIncMode GetIncMode() override { return m_ValidSet.empty() ? fixedIncrement : listIncrement; }
    int64_t GetInc() override
    {
        MapGuard g(m_Map);
        return incInt();
    }
    int64_autovector_t GetListOfValidValues(bool bounded = true) override
    {
        MapGuard g(m_Map);
        if (!bounded)
            return m_ValidSet;
        int64_t lo = minInt(), hi = maxInt();
        int64_autovector_t out;
        for (int64_t v : m_ValidSet)
            if (v >= lo && v <= hi)
                out.push_back(v);
        return out;
    }
    ERepresentation GetRepresentation() override { return m_Representation; }
    gcstring GetUnit() override { return m_Unit; }
    void ImposeMin(int64_t Value) override
    {
        MapGuard g(m_Map);
        m_ImposedMin = Value;
        m_Map->changed(this);
    }
    void ImposeMax(int64_t Value) override
    {
        MapGuard g(m_Map);
        m_ImposedMax = Value;
        m_Map->changed(this);
    }

    // Engine side.
    int64_t getInt(bool verify, bool ignoreCache) final
    {
        DepthGuard d(m_Map, this);
        return readInt(verify, ignoreCache);
    }
    void setInt(int64_t v, bool verify) final
    {
        DepthGuard d(m_Map, this);
        requireWritable();
        if (verify)
            checkValue(v);
        writeInt(v, verify);
    }
    void setFloat(double v, bool verify) override { NodeBase::setFloat(v, verify); }
    int64_t minInt() final
    {
        DepthGuard d(m_Map, this);
        int64_t v = m_Min.set ? evalInt(m_Min) : naturalMin();
        return std::max(v, m_ImposedMin);
    }
    int64_t maxInt() final
    {
        DepthGuard d(m_Map, this);
        int64_t v = m_Max.set ? evalInt(m_Max) : naturalMax();
        return std::min(v, m_ImposedMax);
    }
    int64_t incInt() final
    {
        DepthGuard d(m_Map, this);
        int64_t v = m_Inc.set ? evalInt(m_Inc) : naturalInc();
        return v <= 0 ? 1 : v;
    }

    void checkValue(int64_t v)
    {
        int64_t lo = minInt(), hi = maxInt();
        if (v < lo)
            throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of node '%s' is below its minimum %" PRId64, v,
                                         m_Name.c_str(), lo);
        if (v > hi)
            throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of node '%s' is above its maximum %" PRId64, v,
                                         m_Name.c_str(), hi);
        if (!m_ValidSet.empty()) {
            if (std::find(m_ValidSet.begin(), m_ValidSet.end(), v) == m_ValidSet.end())
                throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of node '%s' is not in its list of valid values", v,
                                             m_Name.c_str());
            return;
        }
        int64_t inc = incInt();
        if (inc > 1) {
            uint64_t diff = static_cast<uint64_t>(v) - static_cast<uint64_t>(lo);
            if (diff % static_cast<uint64_t>(inc) != 0)
                throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of node '%s' is not minimum %" PRId64
                                             " plus a multiple of the increment %" PRId64,
                                             v, m_Name.c_str(), lo, inc);
        }
    }

    std::string valueToString(bool verify, bool ignoreCache) override
    {
        int64_t v = getInt(verify, ignoreCache);
        return formatInt(v, m_Representation);
    }
    void valueFromString(const std::string& text, bool verify) override
    {
        int64_t v;
        if (!parseIntText(text, v))
            throw INVALID_ARGUMENT_EXCEPTION("'%s' is not an integer for node '%s'", text.c_str(), m_Name.c_str());
        setInt(v, verify);
    }

    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        switch (id) {
        case El::Min: case El::pMin: b.numParam(this, e, m_Min, id == El::pMin); return true;
        case El::Max: case El::pMax: b.numParam(this, e, m_Max, id == El::pMax); return true;
        case El::Inc: case El::pInc: b.numParam(this, e, m_Inc, id == El::pInc); return true;
        case El::Representation: m_Representation = parseRepresentation(b, e); return true;
        case El::Unit: m_Unit.assign(trimView(xml::text(e))); return true;
        case El::ValidValueSet: {
            std::string s = trimmed(xml::text(e));
            size_t pos = 0;
            while (pos <= s.size()) {
                size_t end = s.find_first_of(";,", pos);
                std::string item = trimmed(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos).c_str());
                int64_t v;
                if (!item.empty()) {
                    if (!parseIntText(item, v))
                        b.fail(e, "bad valid value '" + item + "'");
                    m_ValidSet.push_back(v);
                }
                if (end == std::string::npos)
                    break;
                pos = end + 1;
            }
            return true;
        }
        default: return configureOwn(b, e, id);
        }
    }

protected:
    virtual bool configureOwn(Builder& b, pugi::xml_node e, El id) { return false; }
    virtual int64_t readInt(bool verify, bool ignoreCache) = 0;
    virtual void writeInt(int64_t v, bool verify) = 0;
    virtual int64_t naturalMin() { return INT64_MIN; }
    virtual int64_t naturalMax() { return INT64_MAX; }
    virtual int64_t naturalInc() { return 1; }

    NumParam m_Min, m_Max, m_Inc;
    int64_t m_ImposedMin = INT64_MIN;
    int64_t m_ImposedMax = INT64_MAX;
    ERepresentation m_Representation = PureNumber;
    std::string m_Unit;
    int64_autovector_t m_ValidSet;
};

class IntegerNode : public IntNodeBase {
public:
    using IntNodeBase::IntNodeBase;
    EAccessMode baseAccess() override { return m_Spec.access(this); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Spec.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Spec.finish(b, this); }
    bool hasOwnCache() const override { return m_Spec.constantValue(); }

protected:
    int64_t readInt(bool verify, bool ignoreCache) override { return m_Spec.get(this, verify, ignoreCache); }
    void writeInt(int64_t v, bool verify) override { m_Spec.set(this, v, verify); }
    int64_t naturalMin() override { return m_Spec.pValue ? m_Spec.pValue->minInt() : INT64_MIN; }
    int64_t naturalMax() override { return m_Spec.pValue ? m_Spec.pValue->maxInt() : INT64_MAX; }
    int64_t naturalInc() override { return m_Spec.pValue ? m_Spec.pValue->incInt() : 1; }

    ValueSpec<int64_t> m_Spec;
};

// IntReg, MaskedIntReg and StructEntry.
class IntRegNode : public IntNodeBase, public IRegister {
public:
    IntRegNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name, bool masked)
        : IntNodeBase(map, xml, name), m_Masked(masked)
    {
    }
    EAccessMode baseAccess() override { return m_Reg.access(); }
    bool hasOwnCache() const override { return true; }
    bool ownCacheValid() const override { return m_Reg.valid; }
    void invalidateOwn() override { m_Reg.valid = false; }
    ECachingMode ownCachingMode() const override { return m_Reg.caching; }
    bool cachedRange(const PortNode*& p, int64_t& a, int64_t& l) const override { return m_Reg.range(p, a, l); }
    void refresh() override { getInt(false, true); }

    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override
    {
        MapGuard g(m_Map);
        requireWritable();
        m_Reg.setBytes(this, pBuffer, Length);
    }
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        m_Reg.getBytes(this, pBuffer, Length, IgnoreCache);
    }
    int64_t GetLength() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentLength(this);
    }
    int64_t GetAddress() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentAddress();
    }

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
                b.fail(e, "unknown sign '" + std::string(v) + "'");
            return true;
        }
        case El::LSB: m_Lsb = static_cast<int>(b.toInt(this, e)); m_HasLsb = true; return m_Masked;
        case El::MSB: m_Msb = static_cast<int>(b.toInt(this, e)); m_HasMsb = true; return m_Masked;
        case El::Bit: m_Lsb = m_Msb = static_cast<int>(b.toInt(this, e)); m_HasLsb = m_HasMsb = true; return m_Masked;
        default: return false;
        }
    }

    void finish(Builder& b) override
    {
        m_Reg.finish(b, this);
        if (!m_Reg.pLength && !m_Masked && m_Reg.length > 8)
            b.fail(m_Xml, "integer register longer than 8 bytes");
        if (m_Masked) {
            if (!m_HasLsb && !m_HasMsb)
                b.fail(m_Xml, "masked register without <Bit> or <LSB>/<MSB>");
            if (!m_HasLsb)
                m_Lsb = m_Msb;
            if (!m_HasMsb)
                m_Msb = m_Lsb;
            if (m_Lsb < 0 || m_Msb < 0 || m_Lsb > 63 || m_Msb > 63)
                b.fail(m_Xml, "bit numbers out of range");
        }
    }

protected:
    // Shift and width of the bit field within the register.
    void field(int64_t len, int& shift, int& width) const
    {
        int lo = std::min(m_Lsb, m_Msb), hi = std::max(m_Lsb, m_Msb);
        width = hi - lo + 1;
        shift = m_Reg.littleEndian ? lo : static_cast<int>(len * 8 - 1 - hi);
        if (shift < 0 || shift + width > len * 8)
            throw GENERIC_EXCEPTION("Bit field of node '%s' lies outside its %" PRId64 "-byte register", m_Name.c_str(),
                                    len);
    }

    void checkLength(int64_t len) const
    {
        if (len > 8)
            throw GENERIC_EXCEPTION("Integer register '%s' is longer than 8 bytes", m_Name.c_str());
    }

    int64_t readInt(bool, bool ignoreCache) override
    {
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        checkLength(len);
        uint64_t raw = decodeUnsigned(p, len, m_Reg.littleEndian);
        if (!m_Masked)
            return m_Signed ? signExtend(raw, static_cast<int>(len * 8)) : static_cast<int64_t>(raw);
        int shift, width;
        field(len, shift, width);
        uint64_t v = raw >> shift;
        if (width < 64)
            v &= (uint64_t(1) << width) - 1;
        return m_Signed ? signExtend(v, width) : static_cast<int64_t>(v);
    }

    void writeInt(int64_t v, bool) override
    {
        int64_t len = m_Reg.currentLength(this);
        checkLength(len);
        int bits = static_cast<int>(len * 8);
        int shift = 0, width = bits;
        if (m_Masked)
            field(len, shift, width);
        if (!fits(v, width))
            throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " does not fit the %d-bit field of node '%s'", v, width,
                                         m_Name.c_str());
        uint64_t raw = static_cast<uint64_t>(v);
        if (m_Masked) {
            int64_t have;
            const uint8_t* cur = m_Reg.read(this, m_Reg.caching == NoCache, have);
            uint64_t old = decodeUnsigned(cur, have, m_Reg.littleEndian);
            uint64_t mask = (width >= 64 ? ~uint64_t(0) : ((uint64_t(1) << width) - 1)) << shift;
            raw = (old & ~mask) | ((raw << shift) & mask);
        }
        uint8_t buf[8];
        encodeUnsigned(raw, buf, len, m_Reg.littleEndian);
        m_Reg.write(this, buf, len);
    }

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
        if (w >= 64)
            return INT64_MAX;
        return m_Signed ? (int64_t(1) << (w - 1)) - 1 : static_cast<int64_t>((uint64_t(1) << w) - 1);
    }

    RegCore m_Reg;
    bool m_Masked;
    bool m_Signed = false;
    int m_Lsb = 0, m_Msb = 0;
    bool m_HasLsb = false, m_HasMsb = false;
};

// Variables, constants and expressions of swiss knives and converters. The
// names and texts point into the description.
struct FormulaVars : Formula::Resolver {
    struct Constant {
        std::string_view name;
        double value;
    };
    struct Expression {
        std::string_view name;
        const char* text;
    };
    ArenaVec<std::string_view> names;
    NodeVec nodes;
    ArenaVec<Constant> constants;
    ArenaVec<Expression> expressions;
    bool converter = false;  // FROM and TO follow the variables

    bool configure(Builder& b, NodeBase* self, pugi::xml_node e, El id)
    {
        switch (id) {
        case El::pVariable: {
            const char* n = xml::attr(e, "Name");
            if (!*n)
                b.fail(e, "<pVariable> without a Name");
            names.push_back(n, self->map()->m_Arena);
            nodes.push_back(b.ref(self, e), self->map()->m_Arena);
            return true;
        }
        case El::Constant: {
            const char* n = xml::attr(e, "Name");
            if (!*n)
                b.fail(e, "<Constant> without a Name");
            constants.push_back(Constant{n, b.toFloat(self, e)}, self->map()->m_Arena);
            return true;
        }
        case El::Expression: {
            const char* n = xml::attr(e, "Name");
            if (!*n)
                b.fail(e, "<Expression> without a Name");
            expressions.push_back(Expression{n, xml::text(e)}, self->map()->m_Arena);
            return true;
        }
        default: return false;
        }
    }

    int variable(std::string_view n) const override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == n)
                return static_cast<int>(i);
        if (converter) {
            if (n == "FROM")
                return static_cast<int>(names.size());
            if (n == "TO")
                return static_cast<int>(names.size() + 1);
        }
        return -1;
    }
    bool constant(std::string_view n, double& v) const override
    {
        for (auto& c : constants)
            if (c.name == n) {
                v = c.value;
                return true;
            }
        return false;
    }
    bool expression(std::string_view n, const char*& t) const override
    {
        for (auto& x : expressions)
            if (x.name == n) {
                t = x.text;
                return true;
            }
        return false;
    }

    void compile(Builder& b, pugi::xml_node where, Formula& f, const char* text) const
    {
        b.compileFormula(f, text, *this, names, converter, constants.empty() && expressions.empty(), where);
    }

    EAccessMode access()
    {
        for (NodeBase* n : nodes)
            if (!GenApi::IsReadable(n->access()))
                return NA;
        return RO;
    }
};

class IntSwissKnifeNode : public IntNodeBase {
public:
    using IntNodeBase::IntNodeBase;
    EAccessMode baseAccess() override { return m_Vars.access(); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override
    {
        if (m_Vars.configure(b, this, e, id))
            return true;
        if (id == El::Formula) {
            m_FormulaXml = e;
            return true;
        }
        return false;
    }
    void finish(Builder& b) override
    {
        if (!m_FormulaXml)
            b.fail(m_Xml, "swiss knife without <Formula>");
        m_Vars.compile(b, m_FormulaXml, m_Formula, xml::text(m_FormulaXml));
    }

protected:
    int64_t readInt(bool, bool ignoreCache) override
    {
        return m_Formula.evalInt([&](int i) { return m_Vars.nodes[static_cast<size_t>(i)]->getInt(false, ignoreCache); });
    }
    void writeInt(int64_t, bool) override
    {
        throw ACCESS_EXCEPTION("Node '%s' is read-only", m_Name.c_str());
    }

    FormulaVars m_Vars;
    pugi::xml_node m_FormulaXml;
    Formula m_Formula;
};

// Converter formulas: FormulaFrom turns the underlying value TO into this
// node's value; FormulaTo turns a value FROM into the underlying value.
struct ConverterCore {
    FormulaVars vars;
    NodeBase* pValue = nullptr;
    pugi::xml_node toXml, fromXml;
    Formula to, from;
    bool decreasing = false;

    bool configure(Builder& b, NodeBase* self, pugi::xml_node e, El id)
    {
        if (vars.configure(b, self, e, id))
            return true;
        switch (id) {
        case El::pValue: pValue = b.ref(self, e); return true;
        case El::FormulaTo: toXml = e; return true;
        case El::FormulaFrom: fromXml = e; return true;
        case El::Slope: decreasing = trimView(xml::text(e)) == "Decreasing"; return true;
        case El::IsLinear: return true;
        default: return false;
        }
    }
    void finish(Builder& b, NodeBase* self)
    {
        if (!pValue)
            b.fail(self->xml(), "converter without <pValue>");
        if (!toXml || !fromXml)
            b.fail(self->xml(), "converter needs <FormulaTo> and <FormulaFrom>");
        vars.converter = true;
        vars.compile(b, toXml, to, xml::text(toXml));
        vars.compile(b, fromXml, from, xml::text(fromXml));
    }
    EAccessMode access()
    {
        EAccessMode m = pValue->access();
        for (NodeBase* n : vars.nodes)
            if (!GenApi::IsReadable(n->access()))
                return NA;
        return m;
    }
    template <class T>
    T varValue(int i, T fromV, T toV, bool ignoreCache)
    {
        size_t n = vars.nodes.size();
        size_t k = static_cast<size_t>(i);
        if (k < n) {
            if constexpr (std::is_same<T, double>::value)
                return vars.nodes[k]->getFloat(false, ignoreCache);
            else
                return vars.nodes[k]->getInt(false, ignoreCache);
        }
        return k == n ? fromV : toV;
    }
    double fromRaw(double raw, bool ignoreCache)
    {
        return from.evalFloat([&](int i) { return varValue<double>(i, 0.0, raw, ignoreCache); });
    }
    double toRaw(double v)
    {
        return to.evalFloat([&](int i) { return varValue<double>(i, v, 0.0, false); });
    }
    int64_t fromRawInt(int64_t raw, bool ignoreCache)
    {
        return from.evalInt([&](int i) { return varValue<int64_t>(i, 0, raw, ignoreCache); });
    }
    int64_t toRawInt(int64_t v)
    {
        return to.evalInt([&](int i) { return varValue<int64_t>(i, v, 0, false); });
    }
};

class IntConverterNode : public IntNodeBase {
public:
    using IntNodeBase::IntNodeBase;
    EAccessMode baseAccess() override { return m_Conv.access(); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Conv.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Conv.finish(b, this); }

protected:
    int64_t readInt(bool, bool ignoreCache) override
    {
        return m_Conv.fromRawInt(m_Conv.pValue->getInt(false, ignoreCache), ignoreCache);
    }
    void writeInt(int64_t v, bool verify) override { m_Conv.pValue->setInt(m_Conv.toRawInt(v), verify); }
    int64_t naturalMin() override { return bound(true); }
    int64_t naturalMax() override { return bound(false); }
    int64_t bound(bool lower)
    {
        try {
            int64_t a = m_Conv.fromRawInt(m_Conv.pValue->minInt(), false);
            int64_t b = m_Conv.fromRawInt(m_Conv.pValue->maxInt(), false);
            return lower ? std::min(a, b) : std::max(a, b);
        } catch (const GenICam::GenericException&) {
            return lower ? INT64_MIN : INT64_MAX;
        }
    }
    ConverterCore m_Conv;
};

// ---------------------------------------------------------------------------
// Float family

class FloatNodeBase : public NodeBase, public IFloat {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

    void SetValue(double Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setFloat(Value, Verify);
    }
    double GetValue(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        double v = getFloat(Verify, IgnoreCache);
        if (Verify)
            checkValue(v);
        return v;
    }
    double GetMin() override
    {
        MapGuard g(m_Map);
        return minFloat();
    }
    double GetMax() override
    {
        MapGuard g(m_Map);
        return maxFloat();
    }
    bool HasInc() override { return m_Inc.set; }
    EIncMode GetIncMode() override { return m_Inc.set ? fixedIncrement : noIncrement; }
    double GetInc() override
    {
        MapGuard g(m_Map);
        if (!m_Inc.set)
            throw ACCESS_EXCEPTION("Node '%s' has no increment", m_Name.c_str());
        return evalFloat(m_Inc);
    }
    double_autovector_t GetListOfValidValues(bool) override { return double_autovector_t(); }
    ERepresentation GetRepresentation() override { return m_Representation; }
    gcstring GetUnit() const override { return m_Unit; }
    EDisplayNotation GetDisplayNotation() const override { return m_Notation; }
    int64_t GetDisplayPrecision() const override { return m_Precision; }
    void ImposeMin(double Value) override
    {
        MapGuard g(m_Map);
        m_ImposedMin = Value;
        m_Map->changed(this);
    }
    void ImposeMax(double Value) override
    {
        MapGuard g(m_Map);
        m_ImposedMax = Value;
        m_Map->changed(this);
    }

    double getFloat(bool verify, bool ignoreCache) final
    {
        DepthGuard d(m_Map, this);
        return readFloat(verify, ignoreCache);
    }
    void setFloat(double v, bool verify) final
    {
        DepthGuard d(m_Map, this);
        requireWritable();
        if (verify)
            checkValue(v);
        writeFloat(v, verify);
    }
    int64_t getInt(bool verify, bool ignoreCache) override
    {
        double v = getFloat(verify, ignoreCache);
        if (!(v == v) || v > 9.2e18 || v < -9.2e18)
            throw OUT_OF_RANGE_EXCEPTION("Value %g of node '%s' has no integer form", v, m_Name.c_str());
        return static_cast<int64_t>(std::llround(v));
    }
    void setInt(int64_t v, bool verify) override { setFloat(static_cast<double>(v), verify); }
    double minFloat() final
    {
        DepthGuard d(m_Map, this);
        double v = m_Min.set ? evalFloat(m_Min) : naturalMin();
        return std::max(v, m_ImposedMin);
    }
    double maxFloat() final
    {
        DepthGuard d(m_Map, this);
        double v = m_Max.set ? evalFloat(m_Max) : naturalMax();
        return std::min(v, m_ImposedMax);
    }
    int64_t minInt() override { return static_cast<int64_t>(std::max(minFloat(), -9.2e18)); }
    int64_t maxInt() override { return static_cast<int64_t>(std::min(maxFloat(), 9.2e18)); }

    void checkValue(double v)
    {
        if (!(v == v))
            throw OUT_OF_RANGE_EXCEPTION("Value of node '%s' is not a number", m_Name.c_str());
        double lo = minFloat(), hi = maxFloat();
        if (v < lo)
            throw OUT_OF_RANGE_EXCEPTION("Value %g of node '%s' is below its minimum %g", v, m_Name.c_str(), lo);
        if (v > hi)
            throw OUT_OF_RANGE_EXCEPTION("Value %g of node '%s' is above its maximum %g", v, m_Name.c_str(), hi);
        if (m_Inc.set) {
            double inc = evalFloat(m_Inc);
            if (inc > 0) {
                double steps = (v - lo) / inc;
                if (std::fabs(steps - std::round(steps)) > 1e-6)
                    throw OUT_OF_RANGE_EXCEPTION("Value %g of node '%s' is not minimum %g plus a multiple of the "
                                                 "increment %g",
                                                 v, m_Name.c_str(), lo, inc);
            }
        }
    }

    std::string valueToString(bool verify, bool ignoreCache) override
    {
        double v = getFloat(verify, ignoreCache);
        char buf[64];
        int prec = static_cast<int>(std::min<int64_t>(std::max<int64_t>(m_Precision, 0), 30));
        if (m_Notation == fnFixed)
            std::snprintf(buf, sizeof buf, "%.*f", prec, v);
        else if (m_Notation == fnScientific)
            std::snprintf(buf, sizeof buf, "%.*e", prec, v);
        else
            std::snprintf(buf, sizeof buf, "%.*g", std::max(prec, 1), v);
        return buf;
    }
    void valueFromString(const std::string& text, bool verify) override
    {
        std::string s = trimmed(text.c_str());
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        if (s.empty() || !end || *end)
            throw INVALID_ARGUMENT_EXCEPTION("'%s' is not a number for node '%s'", text.c_str(), m_Name.c_str());
        setFloat(v, verify);
    }

    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        switch (id) {
        case El::Min: case El::pMin: b.numParam(this, e, m_Min, id == El::pMin); return true;
        case El::Max: case El::pMax: b.numParam(this, e, m_Max, id == El::pMax); return true;
        case El::Inc: case El::pInc: b.numParam(this, e, m_Inc, id == El::pInc); return true;
        case El::Representation: m_Representation = parseRepresentation(b, e); return true;
        case El::Unit: m_Unit.assign(trimView(xml::text(e))); return true;
        case El::DisplayNotation: {
            std::string_view v = trimView(xml::text(e));
            if (v == "Automatic")
                m_Notation = fnAutomatic;
            else if (v == "Fixed")
                m_Notation = fnFixed;
            else if (v == "Scientific")
                m_Notation = fnScientific;
            else
                b.fail(e, "unknown display notation '" + std::string(v) + "'");
            return true;
        }
        case El::DisplayPrecision: m_Precision = b.toInt(this, e); return true;
        default: return configureOwn(b, e, id);
        }
    }

protected:
    virtual bool configureOwn(Builder& b, pugi::xml_node e, El id) { return false; }
    virtual double readFloat(bool verify, bool ignoreCache) = 0;
    virtual void writeFloat(double v, bool verify) = 0;
    virtual double naturalMin() { return std::numeric_limits<double>::lowest(); }
    virtual double naturalMax() { return std::numeric_limits<double>::max(); }

    NumParam m_Min, m_Max, m_Inc;
    double m_ImposedMin = std::numeric_limits<double>::lowest();
    double m_ImposedMax = std::numeric_limits<double>::max();
    ERepresentation m_Representation = PureNumber;
    std::string m_Unit;
    EDisplayNotation m_Notation = fnAutomatic;
    int64_t m_Precision = 6;
};

class FloatNode : public FloatNodeBase {
public:
    using FloatNodeBase::FloatNodeBase;
    EAccessMode baseAccess() override { return m_Spec.access(this); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Spec.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Spec.finish(b, this); }
    bool hasOwnCache() const override { return m_Spec.constantValue(); }

protected:
    double readFloat(bool verify, bool ignoreCache) override { return m_Spec.get(this, verify, ignoreCache); }
    void writeFloat(double v, bool verify) override { m_Spec.set(this, v, verify); }
    double naturalMin() override
    {
        return m_Spec.pValue ? m_Spec.pValue->minFloat() : std::numeric_limits<double>::lowest();
    }
    double naturalMax() override { return m_Spec.pValue ? m_Spec.pValue->maxFloat() : std::numeric_limits<double>::max(); }

    ValueSpec<double> m_Spec;
};

class FloatRegNode : public FloatNodeBase, public IRegister {
public:
    using FloatNodeBase::FloatNodeBase;
    EAccessMode baseAccess() override { return m_Reg.access(); }
    bool hasOwnCache() const override { return true; }
    bool ownCacheValid() const override { return m_Reg.valid; }
    void invalidateOwn() override { m_Reg.valid = false; }
    ECachingMode ownCachingMode() const override { return m_Reg.caching; }
    bool cachedRange(const PortNode*& p, int64_t& a, int64_t& l) const override { return m_Reg.range(p, a, l); }
    void refresh() override { getFloat(false, true); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Reg.configure(b, this, e, id); }
    void finish(Builder& b) override
    {
        m_Reg.finish(b, this);
        if (!m_Reg.pLength && m_Reg.length != 4 && m_Reg.length != 8)
            b.fail(m_Xml, "float register must be 4 or 8 bytes long");
    }

    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override
    {
        MapGuard g(m_Map);
        requireWritable();
        m_Reg.setBytes(this, pBuffer, Length);
    }
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        m_Reg.getBytes(this, pBuffer, Length, IgnoreCache);
    }
    int64_t GetLength() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentLength(this);
    }
    int64_t GetAddress() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentAddress();
    }

protected:
    double readFloat(bool, bool ignoreCache) override
    {
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        uint64_t raw = decodeUnsigned(p, std::min<int64_t>(len, 8), m_Reg.littleEndian);
        if (len == 4) {
            uint32_t u = static_cast<uint32_t>(raw);
            float f;
            std::memcpy(&f, &u, 4);
            return f;
        }
        if (len == 8) {
            double d;
            std::memcpy(&d, &raw, 8);
            return d;
        }
        throw GENERIC_EXCEPTION("Float register '%s' must be 4 or 8 bytes long", m_Name.c_str());
    }
    void writeFloat(double v, bool) override
    {
        int64_t len = m_Reg.currentLength(this);
        uint8_t buf[8];
        if (len == 4) {
            float f = static_cast<float>(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            encodeUnsigned(u, buf, 4, m_Reg.littleEndian);
        } else if (len == 8) {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            encodeUnsigned(u, buf, 8, m_Reg.littleEndian);
        } else {
            throw GENERIC_EXCEPTION("Float register '%s' must be 4 or 8 bytes long", m_Name.c_str());
        }
        m_Reg.write(this, buf, len);
    }

    RegCore m_Reg;
};

class SwissKnifeNode : public FloatNodeBase {
public:
    using FloatNodeBase::FloatNodeBase;
    EAccessMode baseAccess() override { return m_Vars.access(); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override
    {
        if (m_Vars.configure(b, this, e, id))
            return true;
        if (id == El::Formula) {
            m_FormulaXml = e;
            return true;
        }
        return false;
    }
    void finish(Builder& b) override
    {
        if (!m_FormulaXml)
            b.fail(m_Xml, "swiss knife without <Formula>");
        m_Vars.compile(b, m_FormulaXml, m_Formula, xml::text(m_FormulaXml));
    }

protected:
    double readFloat(bool, bool ignoreCache) override
    {
        return m_Formula.evalFloat(
            [&](int i) { return m_Vars.nodes[static_cast<size_t>(i)]->getFloat(false, ignoreCache); });
    }
    void writeFloat(double, bool) override { throw ACCESS_EXCEPTION("Node '%s' is read-only", m_Name.c_str()); }

    FormulaVars m_Vars;
    pugi::xml_node m_FormulaXml;
    Formula m_Formula;
};

class ConverterNode : public FloatNodeBase {
public:
    using FloatNodeBase::FloatNodeBase;
    EAccessMode baseAccess() override { return m_Conv.access(); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Conv.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Conv.finish(b, this); }

protected:
    double readFloat(bool, bool ignoreCache) override
    {
        return m_Conv.fromRaw(m_Conv.pValue->getFloat(false, ignoreCache), ignoreCache);
    }
    void writeFloat(double v, bool verify) override { m_Conv.pValue->setFloat(m_Conv.toRaw(v), verify); }
    double naturalMin() override { return bound(true); }
    double naturalMax() override { return bound(false); }
    double bound(bool lower)
    {
        try {
            double a = m_Conv.fromRaw(m_Conv.pValue->minFloat(), false);
            double b = m_Conv.fromRaw(m_Conv.pValue->maxFloat(), false);
            if (!(a == a) || !(b == b))
                throw GENERIC_EXCEPTION("no bound");
            return lower ? std::min(a, b) : std::max(a, b);
        } catch (const GenICam::GenericException&) {
            return lower ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
        }
    }
    ConverterCore m_Conv;
};

// ---------------------------------------------------------------------------
// Boolean, command, category, enumeration, string, register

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
        if (m_On == m_Off)
            b.fail(m_Xml, "<OnValue> equals <OffValue>");
    }

    void SetValue(bool Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setInt(Value ? 1 : 0, Verify);
    }
    bool GetValue(bool Verify = false, bool IgnoreCache = false) const override
    {
        auto* self = const_cast<BooleanNode*>(this);
        MapGuard g(m_Map);
        self->requireReadable();
        return self->getInt(Verify, IgnoreCache) != 0;
    }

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
};

class CommandNode : public NodeBase, public ICommand {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
    EAccessMode baseAccess() override { return m_Spec.access(this); }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        if (id == El::CommandValue || id == El::pCommandValue) {
            b.numParam(this, e, m_Command, id == El::pCommandValue);
            return true;
        }
        return m_Spec.configure(b, this, e, id);
    }
    void finish(Builder& b) override
    {
        m_Spec.finish(b, this);
        if (!m_Command.set)
            b.fail(m_Xml, "command without <CommandValue>");
    }
    void Execute(bool Verify = true) override
    {
        MapGuard g(m_Map);
        DepthGuard d(m_Map, this);
        requireWritable();
        m_Spec.set(this, evalInt(m_Command), Verify);
    }
    bool IsDone(bool Verify = true) override
    {
        MapGuard g(m_Map);
        DepthGuard d(m_Map, this);
        EAccessMode m = access();
        if (!GenApi::IsReadable(m)) {
            if (Verify && !GenApi::IsAvailable(m))
                throw ACCESS_EXCEPTION("Command '%s' is not available", m_Name.c_str());
            return true;
        }
        // Always from the device: the command is done once the register no
        // longer holds the command value.
        int64_t v = m_Spec.get(this, false, true);
        bool done = v != evalInt(m_Command);
        if (done)
            m_Map->changed(this);
        return done;
    }
    int64_t getInt(bool verify, bool ignoreCache) override { return m_Spec.get(this, verify, ignoreCache); }
    std::string valueToString(bool, bool) override { return std::string(); }
    void valueFromString(const std::string&, bool verify) override { Execute(verify); }

private:
    ValueSpec<int64_t> m_Spec;
    NumParam m_Command;
};

class CategoryNode : public NodeBase, public ICategory {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
    EAccessMode baseAccess() override { return RO; }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override
    {
        if (id != El::pFeature)
            return false;
        m_Features.push_back(b.ref(this, e, false), m_Map->m_Arena);
        return true;
    }
    const NodeVec* featureList() const override { return &m_Features; }
    void GetFeatures(FeatureList_t& Features) const override
    {
        Features.clear();
        for (NodeBase* n : m_Features)
            Features.push_back(n);
    }
    void readingChildren(NodeList_t& out) const override { out.assign(m_Features.begin(), m_Features.end()); }

private:
    NodeVec m_Features;
};

class EnumEntryNode : public NodeBase, public IEnumEntry {
public:
    EnumEntryNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name, NodeBase* enumeration, const char* symbolic)
        : NodeBase(map, xml, name), m_Enumeration(enumeration)
    {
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
        case El::IsSelfClearing: m_SelfClearing = trimView(xml::text(e)) == "Yes"; return true;
        default: return false;
        }
    }
    void finish(Builder& b) override
    {
        if (!m_HasValue)
            b.fail(m_Xml, "enumeration entry without <Value>");
    }
    int64_t GetValue() override { return m_Value; }
    gcstring GetSymbolic() const override { return m_Symbolic; }
    double GetNumericValue() override { return m_HasNumeric ? m_Numeric : static_cast<double>(m_Value); }
    bool IsSelfClearing() override { return m_SelfClearing; }
    int64_t getInt(bool, bool) override { return m_Value; }
    std::string valueToString(bool, bool) override { return m_Symbolic; }

    int64_t value() const { return m_Value; }
    const std::string& symbolic() const { return m_Symbolic; }

private:
    NodeBase* m_Enumeration;
    int64_t m_Value = 0;
    bool m_HasValue = false;
    double m_Numeric = 0;
    bool m_HasNumeric = false;
    std::string m_Symbolic;
    bool m_SelfClearing = false;
};

class EnumerationNode : public NodeBase, public IEnumeration {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
    EAccessMode baseAccess() override { return m_Spec.access(this); }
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
            b.fail(m_Xml, "enumeration without entries");
    }
    void addEntry(EnumEntryNode* e)
    {
        m_Entries.push_back(e, m_Map->m_Arena);
    }

    void GetSymbolics(StringList_t& Symbolics) override
    {
        MapGuard g(m_Map);
        Symbolics.clear();
        for (EnumEntryNode* e : m_Entries)
            if (GenApi::IsAvailable(e->access()))
                Symbolics.push_back(e->symbolic());
    }
    void GetEntries(NodeList_t& Entries) override
    {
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
        if (Verify && !entryOf(v))
            throw OUT_OF_RANGE_EXCEPTION("Value %" PRId64 " of enumeration '%s' has no entry", v, m_Name.c_str());
        return v;
    }
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override
    {
        for (EnumEntryNode* e : m_Entries)
            if (e->symbolic() == std::string_view(Symbolic))
                return e;
        return nullptr;
    }
    IEnumEntry* GetEntry(int64_t IntValue) override { return entryOf(IntValue); }
    IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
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
        requireWritable();
        if (verify) {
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
        std::string s = trimmed(text.c_str());
        for (EnumEntryNode* e : m_Entries) {
            if (e->symbolic() == s) {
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
    EnumEntryNode* entryOf(int64_t v) const
    {
        for (EnumEntryNode* e : m_Entries)
            if (e->value() == v)
                return e;
        return nullptr;
    }
    ValueSpec<int64_t> m_Spec;
    ArenaVec<EnumEntryNode*> m_Entries;
};

class StringNode : public NodeBase, public IString {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
    EAccessMode baseAccess() override { return m_pValue ? m_pValue->access() : RW; }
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
            b.fail(m_Xml, "string without <Value> or <pValue>");
        m_MaxLength = std::max<int64_t>(static_cast<int64_t>(m_Value.size()), 256);
    }
    void SetValue(const gcstring& Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setString(Value, Verify);
    }
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        return getString(Verify, IgnoreCache);
    }
    int64_t GetMaxLength() override
    {
        MapGuard g(m_Map);
        return maxStringLength();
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
            m_pValue->setString(v, verify);
            return;
        }
        if (static_cast<int64_t>(v.size()) > m_MaxLength)
            throw OUT_OF_RANGE_EXCEPTION("Text of %zu characters exceeds the maximum length %" PRId64 " of node '%s'",
                                         v.size(), m_MaxLength, m_Name.c_str());
        m_Value = v;
        m_Map->changed(this);
    }
    int64_t maxStringLength() override { return m_pValue ? m_pValue->maxStringLength() : m_MaxLength; }
    std::string valueToString(bool verify, bool ignoreCache) override { return getString(verify, ignoreCache); }
    void valueFromString(const std::string& text, bool verify) override { setString(text, verify); }

private:
    std::string m_Value;
    bool m_HasValue = false;
    NodeBase* m_pValue = nullptr;
    int64_t m_MaxLength = 256;
};

class StringRegNode : public NodeBase, public IString, public IRegister {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
    EAccessMode baseAccess() override { return m_Reg.access(); }
    bool hasOwnCache() const override { return true; }
    bool ownCacheValid() const override { return m_Reg.valid; }
    void invalidateOwn() override { m_Reg.valid = false; }
    ECachingMode ownCachingMode() const override { return m_Reg.caching; }
    bool cachedRange(const PortNode*& p, int64_t& a, int64_t& l) const override { return m_Reg.range(p, a, l); }
    void refresh() override { getString(false, true); }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override { return m_Reg.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Reg.finish(b, this); }

    void SetValue(const gcstring& Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setString(Value, Verify);
    }
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        return getString(Verify, IgnoreCache);
    }
    int64_t GetMaxLength() override
    {
        MapGuard g(m_Map);
        return maxStringLength();
    }
    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override
    {
        MapGuard g(m_Map);
        requireWritable();
        m_Reg.setBytes(this, pBuffer, Length);
    }
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        m_Reg.getBytes(this, pBuffer, Length, IgnoreCache);
    }
    int64_t GetLength() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentLength(this);
    }
    int64_t GetAddress() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentAddress();
    }

    std::string getString(bool, bool ignoreCache) override
    {
        DepthGuard d(m_Map, this);
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        const void* nul = std::memchr(p, 0, static_cast<size_t>(len));
        size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : static_cast<size_t>(len);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    void setString(const std::string& v, bool) override
    {
        DepthGuard d(m_Map, this);
        requireWritable();
        int64_t len = m_Reg.currentLength(this);
        if (static_cast<int64_t>(v.size()) > len)
            throw OUT_OF_RANGE_EXCEPTION("Text of %zu characters exceeds the maximum length %" PRId64 " of node '%s'",
                                         v.size(), len, m_Name.c_str());
        std::vector<uint8_t> buf(static_cast<size_t>(len), 0);
        std::memcpy(buf.data(), v.data(), v.size());
        m_Reg.write(this, buf.data(), len);
    }
    int64_t maxStringLength() override { return m_Reg.currentLength(this); }
    std::string valueToString(bool verify, bool ignoreCache) override { return getString(verify, ignoreCache); }
    void valueFromString(const std::string& text, bool verify) override { setString(text, verify); }

private:
    RegCore m_Reg;
};

class RegisterNode : public NodeBase, public IRegister {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
    EAccessMode baseAccess() override { return m_Reg.access(); }
    bool hasOwnCache() const override { return true; }
    bool ownCacheValid() const override { return m_Reg.valid; }
    void invalidateOwn() override { m_Reg.valid = false; }
    ECachingMode ownCachingMode() const override { return m_Reg.caching; }
    bool cachedRange(const PortNode*& p, int64_t& a, int64_t& l) const override { return m_Reg.range(p, a, l); }
    void refresh() override
    {
        int64_t len;
        m_Reg.read(this, true, len);
    }
    bool configureElement(Builder& b, pugi::xml_node e, El id) override { return m_Reg.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Reg.finish(b, this); }

    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override
    {
        MapGuard g(m_Map);
        requireWritable();
        m_Reg.setBytes(this, pBuffer, Length);
    }
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(m_Map);
        requireReadable();
        m_Reg.getBytes(this, pBuffer, Length, IgnoreCache);
    }
    int64_t GetLength() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentLength(this);
    }
    int64_t GetAddress() override
    {
        MapGuard g(m_Map);
        return m_Reg.currentAddress();
    }
    std::string valueToString(bool, bool ignoreCache) override
    {
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        std::string out = "0x";
        char buf[3];
        for (int64_t i = 0; i < len; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", p[i]);
            out += buf;
        }
        return out;
    }
    void valueFromString(const std::string& text, bool) override
    {
        std::string s = trimmed(text.c_str());
        if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            s = s.substr(2);
        if (s.size() % 2)
            throw INVALID_ARGUMENT_EXCEPTION("'%s' is no hexadecimal byte string", text.c_str());
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < s.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(s[i])) || !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
                throw INVALID_ARGUMENT_EXCEPTION("'%s' is no hexadecimal byte string", text.c_str());
            bytes.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
        }
        m_Reg.setBytes(this, bytes.data(), static_cast<int64_t>(bytes.size()));
    }

private:
    RegCore m_Reg;
};

} // namespace

void addEnumEntry(NodeBase* enumeration, NodeBase* entry)
{
    static_cast<EnumerationNode*>(enumeration)->addEntry(static_cast<EnumEntryNode*>(entry));
}

namespace {
template <class T, class... Args>
NodePtr make(NodeMapImpl* map, Args&&... args)
{
    return NodePtr(map->m_Arena.make<T>(map, std::forward<Args>(args)...));
}
} // namespace

NodePtr createEnumEntry(NodeMapImpl* map, pugi::xml_node xml, NodeName name, NodeBase* enumeration)
{
    return make<EnumEntryNode>(map, xml, name, enumeration, xml::attr(xml, "Name"));
}

NodePtr createStructEntry(NodeMapImpl* map, pugi::xml_node entry, pugi::xml_node structReg, NodeName name)
{
    NodePtr n = make<IntRegNode>(map, entry, name, true);
    n->m_ParentXml = structReg;
    return n;
}

NodePtr createNode(NodeMapImpl* map, pugi::xml_node xml, const char* type, NodeName name)
{
    switch (type[0]) {
    case 'B':
        if (same(type, "Boolean"))
            return make<BooleanNode>(map, xml, name);
        break;
    case 'C':
        if (same(type, "Category"))
            return make<CategoryNode>(map, xml, name);
        if (same(type, "Command"))
            return make<CommandNode>(map, xml, name);
        if (same(type, "Converter"))
            return make<ConverterNode>(map, xml, name);
        break;
    case 'E':
        if (same(type, "Enumeration"))
            return make<EnumerationNode>(map, xml, name);
        break;
    case 'F':
        if (same(type, "Float"))
            return make<FloatNode>(map, xml, name);
        if (same(type, "FloatReg"))
            return make<FloatRegNode>(map, xml, name);
        break;
    case 'I':
        if (same(type, "Integer"))
            return make<IntegerNode>(map, xml, name);
        if (same(type, "IntReg"))
            return make<IntRegNode>(map, xml, name, false);
        if (same(type, "IntSwissKnife"))
            return make<IntSwissKnifeNode>(map, xml, name);
        if (same(type, "IntConverter"))
            return make<IntConverterNode>(map, xml, name);
        break;
    case 'M':
        if (same(type, "MaskedIntReg"))
            return make<IntRegNode>(map, xml, name, true);
        break;
    case 'P':
        if (same(type, "Port"))
            return make<PortNode>(map, xml, name);
        break;
    case 'R':
        if (same(type, "Register"))
            return make<RegisterNode>(map, xml, name);
        break;
    case 'S':
        if (same(type, "String"))
            return make<StringNode>(map, xml, name);
        if (same(type, "StringReg"))
            return make<StringRegNode>(map, xml, name);
        if (same(type, "SwissKnife"))
            return make<SwissKnifeNode>(map, xml, name);
        break;
    }
    return nullptr;
}

} // namespace detail
} // namespace GenApi_3_4
