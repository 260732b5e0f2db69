// Floats: the float side of the numeric core, Float and FloatReg.
#include "NodeFamilies.h"
#include "RegisterCore.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {
// The doubles at the ends of the 64-bit integer range: -2^63, and the
// largest double below 2^63.
constexpr double kSmallestIntDouble = -9223372036854775808.0;
// Doubles near 2^63 lie 1024 apart, hence 2^63 - 1024. The largest int64_t itself would round up
// to 2^63 as a double, and converting that back is out of range.
constexpr double kLargestIntDouble = 9223372036854774784.0;
} // namespace

namespace GenApi_3_4 {
namespace detail {

// ---------------------------------------------------------------------------
// Float side of the numeric core

bool FloatNodeBase::HasInc()
{
    checkUsable();
    MapGuard g(m_Map);
    DepthGuard d(m_Map, this);
    return hasIncrement();
}

double FloatNodeBase::GetInc()
{
    checkUsable();
    MapGuard g(m_Map);
    DepthGuard d(m_Map, this);
    // Tested first, so that "no increment" is an error to the caller and not a number such as the
    // 0 a node may give for its natural increment.
    if (!hasIncrement())
        throw ACCESS_EXCEPTION("Node '%s' has no increment", m_Name.c_str());
    return incFloat();
}

double FloatNodeBase::incFloat()
{
    DepthGuard d(m_Map, this);
    // An increment given in the description wins over the one the concrete node derives.
    return m_Inc.set ? evalFloat(m_Inc) : naturalIncFloat();
}

int64_t FloatNodeBase::getInt(bool verify, bool ignoreCache)
{
    double v = getFloat(verify, ignoreCache);
    // NaN is caught by v == v being false, since it would slip through both comparisons. The
    // limits must be tested before llround(), whose result is unspecified outside the integer
    // range.
    if (!(v == v) || v > kLargestIntDouble || v < kSmallestIntDouble)
        throw OUT_OF_RANGE_EXCEPTION("Value %g of node '%s' has no integer form", v, m_Name.c_str());
    // Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int64_t>(std::llround(v));
}

namespace {
// A float bound as an integer bound: clamped to what an integer holds, the
// widest bound for NaN.
int64_t intBound(double v, double widest)
{
    // NaN has to go before the clamp, because converting it to an integer is undefined.
    if (!(v == v))
        v = widest;
    // Clamped first, then truncated: 1e300 becomes 9223372036854774784 and 9.7 becomes 9.
    return static_cast<int64_t>(std::min(std::max(v, kSmallestIntDouble), kLargestIntDouble));
}
} // namespace

int64_t FloatNodeBase::minInt() { return intBound(minFloat(), kSmallestIntDouble); }
int64_t FloatNodeBase::maxInt() { return intBound(maxFloat(), kLargestIntDouble); }

void FloatNodeBase::checkValue(double v)
{
    // NaN compares false with everything, so it must be refused before bounds and increments are
    // compared.
    if (!(v == v))
        throw OUT_OF_RANGE_EXCEPTION("Value of node '%s' is not a number", m_Name.c_str());
    double lo = minFloat(), hi = maxFloat();
    checkBounds(v, lo, hi);
    if (hasIncrement()) {
        double inc = incFloat();
        // A zero or negative increment means there is no grid to test, and the guard also keeps
        // the division below defined.
        if (inc > 0) {
            // The grid starts at the lower bound. With lo 0 and inc 0.1, 0.3 gives about 3 steps,
            // off only by rounding noise, and passes; 0.35 gives about 3.5 and is refused. The
            // tolerance is a fraction of a step, not of the value.
            double steps = (v - lo) / inc;
            if (std::fabs(steps - std::round(steps)) > 1e-6)
                raiseOffIncrement(v, lo, inc);
        }
    }
}

std::string FloatNodeBase::valueToString(bool verify, bool ignoreCache)
{
    double v = getFloat(verify, ignoreCache);
    char buf[64];
    // Clamped to 0..30 as a 64-bit number before the cast, so an extreme precision in the
    // description cannot wrap when narrowed to int.
    int prec = static_cast<int>(std::min<int64_t>(std::max<int64_t>(m_Precision, 0), 30));
    if (m_Notation == fnFixed)
        std::snprintf(buf, sizeof buf, "%.*f", prec, v);
    else if (m_Notation == fnScientific)
        std::snprintf(buf, sizeof buf, "%.*e", prec, v);
    else
        std::snprintf(buf, sizeof buf, "%.*g", std::max(prec, 1), v);
    return buf;
}

void FloatNodeBase::valueFromString(const std::string& text, bool verify)
{
    std::string s = trimmed(text.c_str());
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The whole trimmed text has to be used up: "1.5 mm" stops at the blank and is refused. Empty
    // text needs its own test because strtod() then stops at the terminator as well.
    if (s.empty() || !end || *end)
        throw INVALID_ARGUMENT_EXCEPTION("'%s' is not a number for node '%s'", text.c_str(), m_Name.c_str());
    setFloat(v, verify);
}

bool FloatNodeBase::configureElement(Builder& b, pugi::xml_node e, El id)
{
    // Elements common to numeric nodes are tried first, then the display settings, and what
    // remains goes to the concrete class through configureOwn().
    if (configureNumeric(b, e, id))
        return true;
    switch (id) {
    case El::DisplayNotation: {
        std::string_view v = trimView(xml::text(e));
        if (v == "Automatic")
            m_Notation = fnAutomatic;
        else if (v == "Fixed")
            m_Notation = fnFixed;
        else if (v == "Scientific")
            m_Notation = fnScientific;
        else
            b.defect(e, "unknown display notation '" + std::string(v) + "'");
        // An unknown notation also counts as handled: the defect is reported and m_Notation keeps
        // its earlier setting.
        return true;
    }
    case El::DisplayPrecision: m_Precision = b.toInt(this, e); return true;
    default: return configureOwn(b, e, id);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Float: a constant, another node's value, or a selector's table.

class FloatNode : public FloatNodeBase {
public:
    using FloatNodeBase::FloatNodeBase;
    EAccessMode baseAccess() override { return withBoundsAccess(m_Spec.access(this)); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Spec.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Spec.finish(b, this); }
    bool hasOwnCache() const override { return m_Spec.constantValue(); }

protected:
    double readValue(bool verify, bool ignoreCache) override { return m_Spec.get(this, verify, ignoreCache); }
    void writeValue(double v, bool verify) override { m_Spec.set(this, v, verify); }
    // Bounds and increment of the value node selected now, or of the pValue
    // (an increment when that has one: an integer, or a float with one of
    // its own or taken over).
    double naturalMin() override
    {
        // The node is looked up on each call because a selector may point elsewhere by then. With
        // no such node the full range of a double applies, and there is no increment.
        NodeBase* n = m_Spec.boundsNode(this);
        return n ? n->minFloat() : lowest();
    }
    double naturalMax() override
    {
        NodeBase* n = m_Spec.boundsNode(this);
        return n ? n->maxFloat() : highest();
    }
    bool naturalHasInc() override
    {
        NodeBase* n = m_Spec.boundsNode(this);
        return n && n->hasIncrement();
    }
    double naturalIncFloat() override
    {
        NodeBase* n = m_Spec.boundsNode(this);
        return n ? n->incFloat() : 0;
    }
    NodeBase* representationSource() const override { return m_Spec.pValue; }

    ValueSpec<double> m_Spec;
};

// ---------------------------------------------------------------------------
// FloatReg: an IEEE number of 4 or 8 bytes in a register.

class FloatRegNode : public RegisterBacked<FloatNodeBase> {
public:
    using RegisterBacked::RegisterBacked;
    // The value is read only for its effect: ignoring the cache forces a fresh read of the
    // register, and the result is dropped.
    void refresh() override { getFloat(false, true); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Reg.configure(b, this, e, id); }
    void finish(Builder& b) override
    {
        m_Reg.finish(b, this);
        // Only a fixed length can be judged here. One given by pLength is known at run time, so
        // readValue() and writeValue() check it again.
        if (!m_Reg.pLength && m_Reg.length != 4 && m_Reg.length != 8)
            b.defect(m_Xml, "float register must be 4 or 8 bytes long");
    }

protected:
    // What the register can hold: single or double precision.
    double naturalMin() override { return singlePrecision() ? -FLT_MAX : lowest(); }
    double naturalMax() override { return singlePrecision() ? FLT_MAX : highest(); }
    // Evaluated for every bound query, since a length from pLength may change between calls. Any
    // length other than 4 is treated as double precision here.
    bool singlePrecision() { return (m_Reg.pLength ? m_Reg.currentLength(this) : m_Reg.length) == 4; }

    double readValue(bool, bool ignoreCache) override
    {
        int64_t len;
        const uint8_t* p = m_Reg.read(this, ignoreCache, len);
        // At most 8 bytes are decoded, as many as the 64-bit result holds. Lengths other than 4
        // and 8 are rejected further down.
        uint64_t raw = decodeUnsigned(p, std::min<int64_t>(len, 8), m_Reg.littleEndian);
        if (len == 4) {
            uint32_t u = static_cast<uint32_t>(raw);
            float f;
            // memcpy() reinterprets the bits without breaking aliasing rules. Big-endian bytes 3F
            // 80 00 00 decode to 0x3F800000, which is 1.0f.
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
    void writeValue(double v, bool) override
    {
        int64_t len = m_Reg.currentLength(this);
        uint8_t buf[8];
        if (len == 4) {
            // Precision is lost here: 0.1 written to a 4-byte register reads back as about
            // 0.100000001.
            float f = static_cast<float>(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            encodeUnsigned(u, buf, 4, m_Reg.littleEndian);
        } else if (len == 8) {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            encodeUnsigned(u, buf, 8, m_Reg.littleEndian);
        } else {
            // Thrown before anything is written, so the register keeps its content and buf is
            // never used unfilled.
            throw GENERIC_EXCEPTION("Float register '%s' must be 4 or 8 bytes long", m_Name.c_str());
        }
        m_Reg.write(this, buf, len);
    }
};

} // namespace

NodePtr makeFloat(NodeMapImpl* map, pugi::xml_node xml, NodeName name) { return makeNode<FloatNode>(map, xml, name); }

NodePtr makeFloatReg(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<FloatRegNode>(map, xml, name);
}

} // namespace detail
} // namespace GenApi_3_4
