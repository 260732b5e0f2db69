// Formulas of swiss knives and converters: compiled once to a small stack
// program, evaluated in 64-bit integer or double arithmetic.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GenApi_3_4 {
namespace detail {

class Formula {
public:
    // Resolves a name: returns a variable index (>= 0), or -1 when unknown.
    // Names of expressions are handed to expandExpression, which returns
    // true and the expression's text.
    struct Resolver {
        std::function<int(const std::string&)> variable;
        std::function<bool(const std::string&, std::string&)> expression;
        std::function<bool(const std::string&, double&)> constant;
    };

    // Raises GenericException (with the formula text) on syntax errors,
    // unknown names and expression cycles.
    void compile(const std::string& text, const Resolver& resolver);

    using IntVar = std::function<int64_t(int)>;
    using FloatVar = std::function<double(int)>;
    int64_t evalInt(const IntVar& var) const;
    double evalFloat(const FloatVar& var) const;

    const std::string& text() const { return m_Text; }
    bool empty() const { return m_Code.empty(); }

    enum Op : uint8_t {
        Const, Var, Neg, Not, BitNot, Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, BitAnd, BitOr, BitXor,
        And, Or, Eq, Ne, Lt, Gt, Le, Ge, JumpIfFalse, Jump, Func1, Round2
    };
    enum Fn : uint8_t { SGN, NEG, ATAN, COS, SIN, TAN, ABS, EXP, LN, LG, SQRT, TRUNC, FLOOR, CEIL, ROUND, ASIN, ACOS };
    struct Instr {
        Op op;
        uint8_t fn = 0;
        int32_t arg = 0;     // variable index or jump target
        double d = 0;        // constant as double
        int64_t i = 0;       // constant as integer
    };

private:
    template <class T, class V>
    T eval(const V& var) const;

    std::string m_Text;
    std::vector<Instr> m_Code;
    size_t m_MaxStack = 0;
};

} // namespace detail
} // namespace GenApi_3_4
