// Formulas and converters: IntSwissKnife, SwissKnife, IntConverter and
// Converter (each pair is one template over the value type), and the
// IntSwissKnife terms of register addresses.
#include "NodeFamilies.h"
#include "RegisterCore.h"

#include <new>

namespace GenApi_3_4 {
namespace detail {

namespace {

// The integer or the float side of the numeric core.
template <class T>
using NumericBase = std::conditional_t<std::is_same<T, double>::value, FloatNodeBase, IntNodeBase>;

// The type argument chooses which getter is called, so a knife or converter reads its variables in
// the same arithmetic its formula is evaluated in.
template <class T>
T valueOf(NodeBase* n, bool ignoreCache)
{
    if constexpr (std::is_same<T, double>::value)
        return n->getFloat(false, ignoreCache);
    else
        return n->getInt(false, ignoreCache);
}

// For integers the formula may still work in double precision inside: with a constant of 0.5, a
// variable of 7 gives 3.5 and the result is 3, while -7 gives -3.
template <class T, class Var>
T evaluate(const Formula& f, Var&& var)
{
    if constexpr (std::is_same<T, double>::value)
        return f.evalFloat(std::forward<Var>(var));
    else
        return f.evalInt(std::forward<Var>(var));
}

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
    // Runs parallel to nodes: the variable called names[i] is read from nodes[i]. The compiled
    // program holds only the index i, so an entry must be added to both or to neither, and the
    // order must not change once a formula is compiled.
    ArenaVec<std::string_view> names;
    NodeVec nodes;
    ArenaVec<Constant> constants;
    ArenaVec<Expression> expressions;
    // Must be set before compile, since variable() consults it while the names are being resolved.
    bool converter = false;  // FROM and TO follow the variables

    // Returns true when the element was taken and false when it is none of these three, so that
    // callers can go on to try their own elements.
    bool configure(Builder& b, NodeBase* self, pugi::xml_node e, El id)
    {
        switch (id) {
        case El::pVariable: {
            const char* n = xml::attr(e, "Name");
            if (!*n)
                b.defect(e, "<pVariable> without a Name");
            names.push_back(n, self->map()->m_Arena);
            nodes.push_back(b.ref(self, e), self->map()->m_Arena);
            return true;
        }
        case El::Constant: {
            const char* n = xml::attr(e, "Name");
            if (!*n)
                b.defect(e, "<Constant> without a Name");
            constants.push_back(Constant{n, b.toFloat(self, e)}, self->map()->m_Arena);
            return true;
        }
        case El::Expression: {
            const char* n = xml::attr(e, "Name");
            if (!*n)
                b.defect(e, "<Expression> without a Name");
            // Only the text is kept here. It is resolved when a formula that uses the name is
            // compiled, so an expression may refer to names that appear later in the description.
            expressions.push_back(Expression{n, xml::text(e)}, self->map()->m_Arena);
            return true;
        }
        default: return false;
        }
    }

    // The first match wins when a name occurs twice, and a declared variable called FROM or TO
    // hides the built-in one. With two variables, FROM gets index 2 and TO index 3; these have no
    // entry in nodes, and ConverterCore::varValue supplies them. As both depend on names.size(),
    // all variables must be known before compiling.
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
    // Leaves v untouched when the name is unknown; with duplicates the first one counts.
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

    // Without constants and expressions, the program depends only on the text, the variable names,
    // the converter flag and the arithmetic, which is what the emptiness argument tells the
    // builder. The formula keeps pointing to the text, so the description has to outlive it.
    void compile(Builder& b, pugi::xml_node where, Formula& f, const char* text, bool integer) const
    {
        b.compileFormula(f, text, *this, names, converter, constants.empty() && expressions.empty(), integer, where);
    }

    // What the variables make of the node that reads them: not implemented
    // when one is not, not available when one cannot be read, else no
    // restriction (RW).
    EAccessMode access() const
    {
        // RW is the neutral start, so a formula without variables restricts nothing. Once NI is
        // reached no other variable can improve the result, and the loop stops.
        EAccessMode m = RW;
        for (NodeBase* n : nodes) {
            m = combineAccess(m, readerAccess(n->access()));
            if (m == NI)
                break;
        }
        return m;
    }
};

// ---------------------------------------------------------------------------
// Swiss knives: a read-only value computed from other nodes.

template <class T>
class SwissKnifeNode : public NumericBase<T> {
    using Base = NumericBase<T>;

public:
    using Base::Base;
    // Starting from RO keeps the knife unwritable even when all its variables are writable.
    EAccessMode baseAccess() override { return combineAccess(RO, m_Vars.access()); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override
    {
        if (m_Vars.configure(b, this, e, id))
            return true;
        if (id == El::Formula) {
            // Only remembered at this point: variables, constants and expressions may follow the
            // formula in the description, and compiling needs them all.
            m_FormulaXml = e;
            return true;
        }
        return false;
    }
    // Has to run after the last configureOwn call, and before the first read, which evaluates the
    // compiled program.
    void finish(Builder& b) override
    {
        if (!m_FormulaXml)
            b.defect(this->m_Xml, "swiss knife without <Formula>");
        m_Vars.compile(b, m_FormulaXml, m_Formula, xml::text(m_FormulaXml), !std::is_same<T, double>::value);
    }

protected:
    T readValue(bool, bool ignoreCache) override
    {
        // The formula is evaluated anew on each call, and ignoreCache is passed on to every
        // variable it reads. The converter flag stays false here, so each index the program holds
        // lies within nodes.
        return evaluate<T>(m_Formula,
                           [&](int i) { return valueOf<T>(m_Vars.nodes[static_cast<size_t>(i)], ignoreCache); });
    }
    void writeValue(T, bool) override { throw ACCESS_EXCEPTION("Node '%s' is read-only", this->m_Name.c_str()); }

    FormulaVars m_Vars;
    pugi::xml_node m_FormulaXml;
    Formula m_Formula;
};

// ---------------------------------------------------------------------------
// Converters: FormulaFrom turns the underlying value TO into this node's
// value; FormulaTo turns a value FROM into the underlying value.

struct ConverterCore {
    FormulaVars vars;
    // Null until its element is seen. finish rejects a converter without it, which is why the
    // other methods use it unchecked.
    NodeBase* pValue = nullptr;
    pugi::xml_node toXml, fromXml;
    Formula to, from;
    bool decreasing = false;
    bool varying = false;  // not monotonic: the bounds do not map

    bool configure(Builder& b, NodeBase* self, pugi::xml_node e, El id)
    {
        if (vars.configure(b, self, e, id))
            return true;
        switch (id) {
        case El::pValue: pValue = b.ref(self, e); return true;
        case El::FormulaTo: toXml = e; return true;
        case El::FormulaFrom: fromXml = e; return true;
        case El::Slope: {
            // Any text other than these two, surrounding blanks aside, leaves both flags false.
            std::string_view v = trimView(xml::text(e));
            decreasing = v == "Decreasing";
            varying = v == "Varying";
            return true;
        }
        case El::IsLinear: return true;
        default: return false;
        }
    }
    void finish(Builder& b, NodeBase* self, bool integer)
    {
        if (!pValue)
            b.defect(self->xml(), "converter without <pValue>");
        if (!toXml || !fromXml)
            b.defect(self->xml(), "converter needs <FormulaTo> and <FormulaFrom>");
        // Set before both compile calls, otherwise FROM and TO would be unknown names in the
        // formulas.
        vars.converter = true;
        vars.compile(b, toXml, to, xml::text(toXml), integer);
        vars.compile(b, fromXml, from, xml::text(fromXml), integer);
    }
    // The access of pValue goes in as it is, not reduced to what a reader needs, so a read-only
    // value makes the converter read-only while a writable one leaves it writable if the variables
    // can be read.
    EAccessMode access() { return combineAccess(pValue->access(), vars.access()); }
    // Maps a program index back to its source: with two variables, 0 and 1 read nodes, 2 yields
    // fromV and 3 yields toV.
    template <class T>
    T varValue(int i, T fromV, T toV, bool ignoreCache)
    {
        size_t n = vars.nodes.size();
        size_t k = static_cast<size_t>(i);
        if (k < n)
            return valueOf<T>(vars.nodes[k], ignoreCache);
        return k == n ? fromV : toV;
    }
    template <class T>
    T fromRaw(T raw, bool ignoreCache)
    {
        // FROM has no meaning in this direction and evaluates to zero if the formula mentions it.
        // For a formula TO * 2, a raw value of 5 gives 10.
        return evaluate<T>(from, [&](int i) { return varValue<T>(i, T{}, raw, ignoreCache); });
    }
    template <class T>
    T toRaw(T v)
    {
        // The mirror case: TO is zero here, and variables are read without bypassing the cache.
        return evaluate<T>(to, [&](int i) { return varValue<T>(i, v, T{}, false); });
    }
};

template <class T>
class ConverterNode : public NumericBase<T> {
    using Base = NumericBase<T>;

public:
    using Base::Base;
    EAccessMode baseAccess() override { return m_Conv.access(); }
    bool configureOwn(Builder& b, pugi::xml_node e, El id) override { return m_Conv.configure(b, this, e, id); }
    void finish(Builder& b) override { m_Conv.finish(b, this, !std::is_same<T, double>::value); }

protected:
    T readValue(bool, bool ignoreCache) override
    {
        // Both the underlying value and the variables honour ignoreCache, so a forced read does
        // not mix a fresh value with cached variables.
        return m_Conv.fromRaw<T>(valueOf<T>(m_Conv.pValue, ignoreCache), ignoreCache);
    }
    // The raw value is computed before the setter is called, so a formula that throws leaves the
    // underlying node unwritten. Integer results are truncated: FROM * 0.5 turns 7 into 3, which
    // TO * 2 reads back as 6.
    void writeValue(T v, bool verify) override
    {
        if constexpr (std::is_same<T, double>::value)
            m_Conv.pValue->setFloat(m_Conv.toRaw<T>(v), verify);
        else
            m_Conv.pValue->setInt(m_Conv.toRaw<T>(v), verify);
    }
    T naturalMin() override { return bound(true); }
    T naturalMax() override { return bound(false); }
    NodeBase* representationSource() const override { return m_Conv.pValue; }
    // The converted bounds of the underlying node, whichever way the
    // formula runs. A formula that is not monotonic maps no bounds, nor has
    // an enumeration any to map: the type's extremes then. A bound the
    // formula cannot compute (a division by zero, not a number) is an error.
    T bound(bool lower)
    {
        if (m_Conv.varying)
            return lower ? Base::lowest() : Base::highest();
        if constexpr (std::is_same<T, double>::value) {
            if (m_Conv.pValue->GetPrincipalInterfaceType() == intfIEnumeration)
                return lower ? Base::lowest() : Base::highest();
        }
        const char* which = lower ? "minimum" : "maximum";
        // Both ends are always converted, because a falling formula swaps them. For raw bounds 0
        // and 10 and a formula 100 - TO, a is 100 and b is 90, so the minimum is 90 and the
        // maximum 100.
        T a, b;
        try {
            if constexpr (std::is_same<T, double>::value) {
                a = m_Conv.fromRaw<T>(m_Conv.pValue->minFloat(), false);
                b = m_Conv.fromRaw<T>(m_Conv.pValue->maxFloat(), false);
            } else {
                a = m_Conv.fromRaw<T>(m_Conv.pValue->minInt(), false);
                b = m_Conv.fromRaw<T>(m_Conv.pValue->maxInt(), false);
            }
        } catch (const GenICam::GenericException& e) {
            // Raised again with the converter's name and the bound concerned, as the inner error
            // knows neither.
            throw GENERIC_EXCEPTION("The %s of converter '%s' cannot be computed: %s", which, this->m_Name.c_str(),
                                    e.GetDescription());
        }
        // Only NaN differs from itself, so this never fires for integers. Without it std::min and
        // std::max would return either the NaN or the other bound, depending on the argument
        // order.
        if (!(a == a) || !(b == b))
            throw GENERIC_EXCEPTION("The %s of converter '%s' cannot be computed: the formula gives no number", which,
                                    this->m_Name.c_str());
        return lower ? std::min(a, b) : std::max(a, b);
    }

    ConverterCore m_Conv;
};

} // namespace

// An <IntSwissKnife> inside a register: its variables, constants and
// expressions, and its formula in integer arithmetic. Other elements (a
// Name, texts for people) play no part in the address.
struct AddressKnife {
    // Its converter flag stays false, so FROM and TO are ordinary names here, known only if the
    // element declares them.
    FormulaVars vars;
    Formula formula;
};

const AddressKnife* configureAddressKnife(Builder& b, NodeBase* self, pugi::xml_node e)
{
    Arena& arena = self->map()->m_Arena;
    // Lives in the node map's arena, so the returned pointer is valid as long as the arena is, and
    // callers must not delete it.
    auto* k = new (arena.allocate(sizeof(AddressKnife), alignof(AddressKnife))) AddressKnife();
    pugi::xml_node formula;
    for (pugi::xml_node c = xml::firstChild(e); !xml::isNull(c); c = xml::nextSibling(c)) {
        const char* name = xml::name(c);
        // Text and comment nodes have an empty name in pugixml.
        if (!*name)
            continue;
        El id = elementId(name);
        if (id == El::Formula)
            formula = c;
        else
            k->vars.configure(b, self, c, id);
    }
    // Checked, and compiled below, only after the loop, since the formula may come before the
    // variables it uses.
    if (!formula)
        b.defect(e, "<IntSwissKnife> address without <Formula>");
    k->vars.compile(b, formula, k->formula, xml::text(formula), true);
    return k;
}

int64_t addressKnifeValue(const AddressKnife& k)
{
    // Reads the variables through getInt without bypassing their caches, and lets an exception
    // from a variable or from the formula reach the caller.
    return k.formula.evalInt([&](int i) { return k.vars.nodes[static_cast<size_t>(i)]->getInt(false, false); });
}

EAccessMode addressKnifeAccess(const AddressKnife& k) { return k.vars.access(); }

// The type argument alone settles the base class, the getter used for variables, the evaluator and
// the integer flag given to compile, so these cannot disagree.
NodePtr makeIntSwissKnife(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<SwissKnifeNode<int64_t>>(map, xml, name);
}

NodePtr makeSwissKnife(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<SwissKnifeNode<double>>(map, xml, name);
}

NodePtr makeIntConverter(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<ConverterNode<int64_t>>(map, xml, name);
}

// With double, FormulaFrom and FormulaTo keep fractions throughout, and an enumeration as pValue
// gets the type's extremes as bounds.
NodePtr makeConverter(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<ConverterNode<double>>(map, xml, name);
}

} // namespace detail
} // namespace GenApi_3_4
