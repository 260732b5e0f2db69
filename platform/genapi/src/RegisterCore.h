// Ports and what every register-backed node shares: address, length, port,
// cache, and the IRegister calls on them.
#pragma once

#include "Engine.h"
#include "Xml.h"

#include <atomic>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace GenApi_3_4 {
namespace detail {

constexpr int64_t kMaxRegisterLength = 1 << 24;

class PortNode : public NodeBase, public IPort {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
    EAccessMode baseAccess() override { return targetAccess(); }
    // The target's access mode, which changes without a call into the map:
    // one other than the one it gave last is a change of the map's state.
    // A port that is not connected is not implemented, nor is what rests on
    // it.
    EAccessMode targetAccess()
    {
        m_Map->m_PortsAsked |= m_PortBit;
        const IBase* target = m_TargetBase.load(std::memory_order_relaxed);
        EAccessMode m = target ? target->GetAccessMode() : NI;
        if (m != m_TargetAccess.load(std::memory_order_relaxed)) {
            // The change first: a read without the lock that finds the new
            // mode finds the new generation too.
            m_Map->stateChanged();
            m_TargetAccess.store(m, std::memory_order_release);
        }
        return m;
    }
    // True while the target gives the access mode it gave last; asked
    // without the map's lock, so the target may be asked from several
    // threads at once.
    bool targetAsNoted() const
    {
        const EAccessMode noted = m_TargetAccess.load(std::memory_order_acquire);
        const IBase* target = m_TargetBase.load(std::memory_order_acquire);
        return (target ? target->GetAccessMode() : NI) == noted;
    }
    void Read(void* pBuffer, int64_t Address, int64_t Length) override
    {
        checkUsable();
        MapGuard g(m_Map);
        readPort(pBuffer, Address, Length);
    }
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override
    {
        checkUsable();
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
    // The same, as the interface that gives the access mode (asked without
    // finding that part of the target again each time). Set under the map's
    // lock, read without it by targetAsNoted.
    std::atomic<const IBase*> m_TargetBase{nullptr};
    std::atomic<EAccessMode> m_TargetAccess{_UndefinedAccesMode};  // as the target gave it last
    uint64_t m_PortBit = 0;                            // in the map's m_PortsAsked
};

// A term of a register's address written as an <IntSwissKnife> inside the
// register: configured from that element (its variables link the register to
// the nodes they read), kept in the map's arena.
struct AddressKnife;
const AddressKnife* configureAddressKnife(Builder& b, NodeBase* self, pugi::xml_node e);
int64_t addressKnifeValue(const AddressKnife& k);
// What the term's variables make of the register (see readerAccess).
EAccessMode addressKnifeAccess(const AddressKnife& k);

// Address, length, port and cache of a register.
struct RegCore {
    // What every read needs comes first.
    int64_t address = 0;
    bool fixedAddress = true;  // <Address> terms only
    bool hasLength = false;
    bool littleEndian = true;
    bool valid = false;
    int64_t length = 0;
    NodeBase* pLength = nullptr;
    PortNode* port = nullptr;
    EAccessMode mode = RO;
    ECachingMode caching = WriteThrough;
    std::vector<uint8_t> cache;
    int64_t cachedAddress = 0;

    // The other address terms.
    std::vector<NodeBase*> pAddress;
    // An index term: the index times Offset, pOffset, or (with neither)
    // the register's length.
    struct Index {
        NodeBase* node;
        int64_t offset;
        NodeBase* pOffset;
        bool byLength;
    };
    std::vector<Index> indexes;
    std::vector<const AddressKnife*> knives;

    bool configure(Builder& b, NodeBase* self, pugi::xml_node e, El id);
    void finish(Builder& b, NodeBase* self) const;

    int64_t currentAddress()
    {
        if (fixedAddress)
            return address;
        // Wrapping arithmetic: odd selector values give odd addresses, which
        // the device rejects, never undefined behaviour here.
        uint64_t a = static_cast<uint64_t>(address);
        for (NodeBase* n : pAddress)
            a += static_cast<uint64_t>(n->getInt(false, false));
        for (Index& ix : indexes) {
            int64_t step = ix.pOffset ? ix.pOffset->getInt(false, false)
                           : ix.byLength ? (pLength ? pLength->getInt(false, false) : length)
                                         : ix.offset;
            a += static_cast<uint64_t>(ix.node->getInt(false, false)) * static_cast<uint64_t>(step);
        }
        for (const AddressKnife* k : knives)
            a += static_cast<uint64_t>(addressKnifeValue(*k));
        return static_cast<int64_t>(a);
    }

    int64_t currentLength(NodeBase* self)
    {
        int64_t l = pLength ? pLength->getInt(false, false) : length;
        if (l <= 0 || l > kMaxRegisterLength)
            throw OUT_OF_RANGE_EXCEPTION("Register '%s' has length %" PRId64 ", out of range", self->name().c_str(), l);
        return l;
    }

    // The register's own mode, restricted by its port and by the nodes its
    // address is computed from: not implemented when one of them is not,
    // not available while one cannot be read.
    EAccessMode access()
    {
        const EAccessMode m = fixedAddress ? mode : combineAccess(mode, addressAccess());
        return combineAccess(m, port->access());
    }
    EAccessMode addressAccess()
    {
        EAccessMode m = RW;
        auto take = [&m](NodeBase* n) {
            m = combineAccess(m, readerAccess(n->access()));
            return m == NI;
        };
        for (NodeBase* n : pAddress)
            if (take(n))
                return NI;
        for (Index& ix : indexes)
            if (take(ix.node) || (ix.pOffset && take(ix.pOffset)))
                return NI;
        for (const AddressKnife* k : knives) {
            m = combineAccess(m, addressKnifeAccess(*k));
            if (m == NI)
                return NI;
        }
        return m;
    }

    // The register's bytes, from the cache when allowed.
    const uint8_t* read(NodeBase* self, bool ignoreCache, int64_t& len)
    {
        int64_t a = currentAddress();
        len = currentLength(self);
        if (valid && !ignoreCache && a == cachedAddress && static_cast<int64_t>(cache.size()) == len)
            return cache.data();
        // Kept bytes read again may come back changed: what was worked out
        // from them no longer holds.
        if (valid)
            self->map()->stateChanged();
        valid = false;
        cache.resize(static_cast<size_t>(len));
        NodeMapImpl* map = self->map();
        // Read once by the access question being worked out.
        const bool questioned = caching == NoCache && !ignoreCache && map->m_AccessDepth > 0;
        if (questioned) {
            if (const uint8_t* bytes = map->questionRead(port, a, len)) {
                std::memcpy(cache.data(), bytes, static_cast<size_t>(len));
                cachedAddress = a;
                map->volatileRead();
                return cache.data();
            }
        }
        port->readPort(cache.data(), a, len);
        cachedAddress = a;
        valid = caching != NoCache;
        if (valid) {
            map->cacheFilled(self);
            return cache.data();
        }
        map->volatileRead();
        if (questioned)
            map->keepQuestionRead(port, a, cache.data(), len);
        return cache.data();
    }

    void write(NodeBase* self, const uint8_t* data, int64_t len)
    {
        int64_t a = currentAddress();
        // The kept bytes are dropped whether the write goes through or
        // fails: what was worked out from them no longer holds, from before
        // the device is written.
        if (valid)
            self->map()->stateChanged();
        valid = false;
        port->writePort(data, a, len);
        if (caching == WriteThrough && len == currentLength(self)) {
            cache.assign(data, data + len);
            cachedAddress = a;
            valid = true;
            self->map()->cacheFilled(self);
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

    void getBytes(NodeBase* self, uint8_t* buf, int64_t len, bool ignoreCache);
    void setBytes(NodeBase* self, const uint8_t* buf, int64_t len);
};

inline uint64_t decodeUnsigned(const uint8_t* p, int64_t len, bool little)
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

inline void encodeUnsigned(uint64_t v, uint8_t* p, int64_t len, bool little)
{
    for (int64_t i = 0; i < len; ++i) {
        uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
        p[little ? i : len - 1 - i] = byte;
    }
}

// A node kind (Base) whose value lives in a register of the device.
template <class Base>
class RegisterBacked : public Base, public IRegister {
public:
    RegisterBacked(NodeMapImpl* map, pugi::xml_node xml, NodeName name) : Base(map, xml, name) {}

    EAccessMode baseAccess() override { return m_Reg.access(); }
    bool hasOwnCache() const override { return true; }
    bool ownCacheValid() const override { return m_Reg.valid; }
    void invalidateOwn() override { m_Reg.valid = false; }
    ECachingMode ownCachingMode() const override { return m_Reg.caching; }
    bool cachedRange(const PortNode*& p, int64_t& a, int64_t& l) const override { return m_Reg.range(p, a, l); }

    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override
    {
        MapGuard g(this->m_Map);
        this->requireWritable();
        m_Reg.setBytes(this, pBuffer, Length);
    }
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override
    {
        MapGuard g(this->m_Map);
        this->requireReadable();
        m_Reg.getBytes(this, pBuffer, Length, IgnoreCache);
    }
    int64_t GetLength() override
    {
        this->checkUsable();
        MapGuard g(this->m_Map);
        return m_Reg.currentLength(this);
    }
    int64_t GetAddress() override
    {
        this->checkUsable();
        MapGuard g(this->m_Map);
        return m_Reg.currentAddress();
    }

protected:
    RegCore m_Reg;
};

} // namespace detail
} // namespace GenApi_3_4
