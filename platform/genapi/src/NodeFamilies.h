// Pieces the node families share: values taken from a constant, another node
// or a selector's table, the numeric-node core of integers and floats, and
// the creation function of each node kind.
#pragma once

#include "Engine.h"
#include "PublishedValue.h"
#include "Xml.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace GenApi_3_4 {
namespace detail {

inline int64_t evalInt(const NumParam& p, bool ignoreCache = false)
{
    return p.node ? p.node->getInt(false, ignoreCache) : p.i;
}

inline double evalFloat(const NumParam& p, bool ignoreCache = false)
{
    return p.node ? p.node->getFloat(false, ignoreCache) : p.d;
}

template <class T>
T evalParam(const NumParam& p)
{
    if constexpr (std::is_same<T, double>::value)
        return evalFloat(p);
    else
        return evalInt(p);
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
            b.defect(self->xml(), "node has neither <Value> nor <pValue>");
        if (pIndex && indexed.empty() && !hasDefault)
            b.defect(self->xml(), "<pIndex> without indexed values");
    }

    // The node that holds the value, or the constant slot.
    NodeBase* target(NodeBase* self, T*& slot)
    {
        slot = nullptr;
        if (pIndex)
            return target(self, slot, pIndex->getInt(false, false));
        if (pValue)
            return pValue;
        slot = &value;
        return nullptr;
    }
    // The same for index idx.
    NodeBase* target(NodeBase* self, T*& slot, int64_t idx)
    {
        slot = nullptr;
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

    EAccessMode access(NodeBase* self)
    {
        try {
            T* slot;
            NodeBase* n;
            if (pIndex) {
                const EAccessMode index = readerAccess(pIndex->access());
                if (index != RW)
                    return index;
                n = target(self, slot, self->map()->meant(pIndex, false));
            } else {
                n = target(self, slot);
            }
            return n ? n->access() : RW;
        } catch (const GenICam::GenericException&) {
            // Not available for now; the next question works it out again.
            self->map()->unkept();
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

    // The node whose bounds and increment are this node's own when the
    // description gives none: the value node selected now, or the pValue;
    // null for a constant. Raises when the index selects no value.
    NodeBase* boundsNode(NodeBase* self)
    {
        if (!pIndex)
            return pValue;
        T* slot;
        return target(self, slot);
    }
};

inline ERepresentation parseRepresentation(Builder& b, pugi::xml_node e)
{
    ERepresentation r;
    std::string v = trimmed(xml::text(e));
    if (!ERepresentationClass::FromString(v, &r))
        b.defect(e, "unknown representation '" + std::string(v) + "'");
    return r;
}

// ---------------------------------------------------------------------------
// Numeric-node core: what integers and floats share. Value, bounds and the
// imposed bounds are of type T; Iface is IInteger or IFloat.

template <class T, class Iface>
class NumericNode : public NodeBase, public Iface {
public:
    NumericNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name) : NodeBase(map, xml, name) {}

    void SetValue(T Value, bool Verify = true) override
    {
        MapGuard g(m_Map);
        setValue(Value, Verify);
    }
    // A plain read returns the value published for the map's state as it
    // is, without the map's lock (PublishedValue.h); else it reads under
    // the lock and publishes what rests on kept state alone.
    T GetValue(bool Verify = false, bool IgnoreCache = false) override
    {
        const bool plain = !Verify && !IgnoreCache;
        T v;
        if (plain && m_Published.recall(m_Map, v))
            return v;
        MapGuard g(m_Map);
        ValueWork work(m_Map);
        requireReadable();
        v = getValue(Verify, IgnoreCache);
        if (Verify)
            checkValue(v);
        else if (plain && work.lasting())
            m_Published.publish(work, v);
        return v;
    }
    T GetMin() override
    {
        MapGuard g(m_Map);
        return minValue();
    }
    T GetMax() override
    {
        MapGuard g(m_Map);
        return maxValue();
    }
    // The node's own representation, else the one of the node its value
    // comes from (followed along pValue links), else PureNumber.
    ERepresentation GetRepresentation() override
    {
        const NodeBase* n = this;
        for (int hops = 0; n && hops < kMaxRepresentationHops; ++hops) {
            ERepresentation r;
            if (n->ownRepresentation(r))
                return r;
            n = n->representationSource();
        }
        return PureNumber;
    }
    bool ownRepresentation(ERepresentation& r) const override
    {
        r = m_Representation;
        return m_HasRepresentation;
    }
    void ImposeMin(T Value) override
    {
        MapGuard g(m_Map);
        m_ImposedMin = Value;
        m_Map->changed(this);
    }
    void ImposeMax(T Value) override
    {
        MapGuard g(m_Map);
        m_ImposedMax = Value;
        m_Map->changed(this);
    }

protected:
    static constexpr bool kInteger = !std::is_same<T, double>::value;
    static constexpr T lowest() { return std::numeric_limits<T>::lowest(); }
    static constexpr T highest() { return std::numeric_limits<T>::max(); }

    T getValue(bool verify, bool ignoreCache)
    {
        DepthGuard d(m_Map, this);
        return readValue(verify, ignoreCache);
    }
    void setValue(T v, bool verify)
    {
        DepthGuard d(m_Map, this);
        requireWritable();
        if (verify)
            checkValue(v);
        writeValue(v, verify);
    }
    T minValue()
    {
        DepthGuard d(m_Map, this);
        T v = m_Min.set ? evalParam<T>(m_Min) : naturalMin();
        return std::max(v, m_ImposedMin);
    }
    T maxValue()
    {
        DepthGuard d(m_Map, this);
        T v = m_Max.set ? evalParam<T>(m_Max) : naturalMax();
        return std::min(v, m_ImposedMax);
    }

    // The node's own access mode restricted by the nodes of its bounds and
    // increment: NI when one is not implemented, NA when one cannot be read.
    EAccessMode withBoundsAccess(EAccessMode own)
    {
        if (!m_Min.node && !m_Max.node && !m_Inc.node)
            return own;
        return combineAccess(own, boundsAccess());
    }
    // What the nodes of the bounds and the increment make of the node: NI
    // when one is not implemented, NA when one cannot be read, else RW (no
    // restriction).
    EAccessMode boundsAccess()
    {
        EAccessMode m = RW;
        for (const NumParam* p : {&m_Min, &m_Max, &m_Inc}) {
            if (!p->node)
                continue;
            EAccessMode b = p->node->access();
            if (b == NI)
                return NI;
            if (!GenApi::IsReadable(b))
                m = NA;
        }
        return m;
    }

    // Text of a value in range messages.
    static std::string show(T v)
    {
        char buf[32];
        if constexpr (std::is_same<T, double>::value)
            std::snprintf(buf, sizeof buf, "%g", v);
        else
            std::snprintf(buf, sizeof buf, "%" PRId64, v);
        return buf;
    }
    // Raises when v lies outside [lo, hi].
    void checkBounds(T v, T lo, T hi) const
    {
        if (v < lo)
            throw OUT_OF_RANGE_EXCEPTION("Value %s of node '%s' is below its minimum %s", show(v).c_str(),
                                         m_Name.c_str(), show(lo).c_str());
        if (v > hi)
            throw OUT_OF_RANGE_EXCEPTION("Value %s of node '%s' is above its maximum %s", show(v).c_str(),
                                         m_Name.c_str(), show(hi).c_str());
    }
    [[noreturn]] void raiseOffIncrement(T v, T lo, T inc) const
    {
        throw OUT_OF_RANGE_EXCEPTION("Value %s of node '%s' is not minimum %s plus a multiple of the increment %s",
                                     show(v).c_str(), m_Name.c_str(), show(lo).c_str(), show(inc).c_str());
    }

    // Elements both kinds take: bounds, increment, representation and unit.
    bool configureNumeric(Builder& b, pugi::xml_node e, El id)
    {
        switch (id) {
        case El::Min: case El::pMin: b.numParam(this, e, m_Min, id == El::pMin, kInteger, true); return true;
        case El::Max: case El::pMax: b.numParam(this, e, m_Max, id == El::pMax, kInteger, true); return true;
        case El::Inc: case El::pInc: b.numParam(this, e, m_Inc, id == El::pInc, kInteger, true); return true;
        case El::Representation:
            m_Representation = parseRepresentation(b, e);
            m_HasRepresentation = true;
            return true;
        case El::Unit: m_Unit.assign(trimView(xml::text(e))); return true;
        default: return false;
        }
    }

    // The kind's own checks of a value to be written (or read with Verify).
    virtual void checkValue(T v) = 0;
    // Elements of the concrete node.
    virtual bool configureOwn(Builder& b, pugi::xml_node e, El id) { return false; }
    virtual T readValue(bool verify, bool ignoreCache) = 0;
    virtual void writeValue(T v, bool verify) = 0;
    // Bounds when the description gives none.
    virtual T naturalMin() { return lowest(); }
    virtual T naturalMax() { return highest(); }

    NumParam m_Min, m_Max, m_Inc;
    T m_ImposedMin = lowest();
    T m_ImposedMax = highest();
    ERepresentation m_Representation = PureNumber;
    bool m_HasRepresentation = false;
    std::string m_Unit;
    PublishedValue m_Published;
    // pValue links followed for a representation (cycles fail at load).
    static constexpr int kMaxRepresentationHops = 1024;
};

// Integers: IntegerNode, IntReg, MaskedIntReg, StructEntry, IntSwissKnife,
// IntConverter.
class IntNodeBase : public NumericNode<int64_t, IInteger> {
public:
    using NumericNode::NumericNode;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
    EIncMode GetIncMode() override { return m_ValidSet.empty() ? fixedIncrement : listIncrement; }
    int64_t GetInc() override;
    int64_autovector_t GetListOfValidValues(bool bounded = true) override;
    gcstring GetUnit() override { return m_Unit; }

    // Engine side.
    int64_t getInt(bool verify, bool ignoreCache) final { return getValue(verify, ignoreCache); }
    void setInt(int64_t v, bool verify) final { setValue(v, verify); }
    void setFloat(double v, bool verify) override { NodeBase::setFloat(v, verify); }
    int64_t minInt() final { return minValue(); }
    int64_t maxInt() final { return maxValue(); }
    int64_t incInt() final;
    bool hasIncrement() final { return true; }
    double incFloat() final { return static_cast<double>(incInt()); }
    std::string valueToString(bool verify, bool ignoreCache) override;
    void valueFromString(const std::string& text, bool verify) override;
    bool configureElement(Builder& b, pugi::xml_node e, El id) override;

protected:
    void checkValue(int64_t v) override;
    virtual int64_t naturalInc() { return 1; }

    int64_autovector_t m_ValidSet;
};

// Floats: Float, FloatReg, SwissKnife, Converter.
class FloatNodeBase : public NumericNode<double, IFloat> {
public:
    using NumericNode::NumericNode;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
    bool HasInc() override;
    EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
    double GetInc() override;
    double_autovector_t GetListOfValidValues(bool) override { return double_autovector_t(); }
    gcstring GetUnit() const override { return m_Unit; }
    EDisplayNotation GetDisplayNotation() const override { return m_Notation; }
    int64_t GetDisplayPrecision() const override { return m_Precision; }

    // Engine side.
    double getFloat(bool verify, bool ignoreCache) final { return getValue(verify, ignoreCache); }
    void setFloat(double v, bool verify) final { setValue(v, verify); }
    int64_t getInt(bool verify, bool ignoreCache) override;
    void setInt(int64_t v, bool verify) override { setFloat(static_cast<double>(v), verify); }
    double minFloat() final { return minValue(); }
    double maxFloat() final { return maxValue(); }
    bool hasIncrement() final { return m_Inc.set || naturalHasInc(); }
    double incFloat() final;
    int64_t minInt() override;
    int64_t maxInt() override;
    std::string valueToString(bool verify, bool ignoreCache) override;
    void valueFromString(const std::string& text, bool verify) override;
    bool configureElement(Builder& b, pugi::xml_node e, El id) override;

protected:
    void checkValue(double v) override;
    // An increment when the description gives none (taken from another node).
    virtual bool naturalHasInc() { return false; }
    virtual double naturalIncFloat() { return 0; }

    EDisplayNotation m_Notation = fnAutomatic;
    int64_t m_Precision = 6;
};

// ---------------------------------------------------------------------------
// Creation of the node kinds, by family.

template <class T, class... Args>
NodePtr makeNode(NodeMapImpl* map, Args&&... args)
{
    return NodePtr(map->m_Arena.make<T>(map, std::forward<Args>(args)...));
}

// Ports and registers.
NodePtr makePort(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeRegister(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
// Integers and booleans.
NodePtr makeInteger(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeIntReg(NodeMapImpl* map, pugi::xml_node xml, NodeName name, bool masked);
NodePtr makeBoolean(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
// Floats.
NodePtr makeFloat(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeFloatReg(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
// Formulas and converters.
NodePtr makeIntSwissKnife(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeSwissKnife(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeIntConverter(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeConverter(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
// Enumerations (entries: createEnumEntry in Engine.h).
NodePtr makeEnumeration(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
// Strings.
NodePtr makeString(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeStringReg(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
// Categories and commands.
NodePtr makeCategory(NodeMapImpl* map, pugi::xml_node xml, NodeName name);
NodePtr makeCommand(NodeMapImpl* map, pugi::xml_node xml, NodeName name);

} // namespace detail
} // namespace GenApi_3_4
