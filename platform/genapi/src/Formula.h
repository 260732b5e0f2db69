// Formulas of swiss knives and converters: compiled once to a small stack
// program, evaluated in 64-bit integer or double arithmetic.
#pragma once

#include "Arena.h"

#include <Base/GCException.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace GenApi_3_4 {
namespace detail {

class Formula {
public:
    // Resolves the names of a formula.
    struct Resolver {
        // A variable index (>= 0), or -1 when the name is no variable.
        virtual int variable(std::string_view name) const = 0;
        // True and the expression's text (NUL-terminated) for expressions.
        virtual bool expression(std::string_view name, const char*& text) const = 0;
        // True and the value for named constants.
        virtual bool constant(std::string_view name, double& value) const = 0;

    protected:
        ~Resolver() = default;
    };

    // Raises GenericException (with the formula text) on syntax errors,
    // unknown names, expression cycles and numbers that do not fit in 64
    // bits (with integer set, numbers and constants need a 64-bit integer
    // form: evalInt is to be used). In integer arithmetic a number or a
    // constant with a fraction keeps it: each operation with such an operand,
    // or with a result computed from one, is done in double precision, and
    // evalInt truncates a result of that kind toward zero. The NUL-terminated
    // text is not copied: it must outlive the formula; the program is kept
    // in the arena.
    void compile(const char* text, const Resolver& resolver, Arena& arena, bool integer = false);
    // Takes the program of a formula compiled from the same text with the
    // same names (programs in an arena are never changed).
    void share(const Formula& other) { *this = other; }

    using IntVar = std::function<int64_t(int)>;
    using FloatVar = std::function<double(int)>;
    int64_t evalInt(const IntVar& var) const;
    double evalFloat(const FloatVar& var) const;

    std::string_view text() const { return m_Text; }
    bool empty() const { return m_Size == 0; }

    enum Op : uint8_t {
        Const, Var, Neg, Not, BitNot, Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, BitAnd, BitOr, BitXor,
        And, Or, Eq, Ne, Lt, Gt, Le, Ge, JumpIfFalse, Jump, Func1, Round2
    };
    enum Fn : uint8_t { SGN, NEG, ATAN, COS, SIN, TAN, ABS, EXP, LN, LG, SQRT, TRUNC, FLOOR, CEIL, ROUND, ASIN, ACOS };
    struct Instr {
        Op op;
        uint8_t fn = 0;
        bool real = false;   // a constant with a fraction in integer arithmetic
        int32_t arg = 0;     // variable index or jump target
        double d = 0;        // constant as double
        int64_t i = 0;       // constant as integer
    };

private:
    template <class T, class V>
    T eval(const V& var) const;

    std::string_view m_Text;
    const Instr* m_Code = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_MaxStack = 0;
    bool m_Mixed = false;  // integer arithmetic with fractional constants
};

} // namespace detail
} // namespace GenApi_3_4
