/*
 * Compiles formula text into a small stack program and evaluates it in integer or floating-point
 * arithmetic. Formula::compile() runs a recursive-descent Parser that appends instructions in
 * postfix order, with named expressions expanded in place and variables left as indices. evalInt()
 * and evalFloat() then hand the program to one interpreter loop, run(), whose arithmetic comes
 * from IntOps, FloatOps or MixedOps. compile() has to succeed before either evaluation, and a
 * program meant for evalInt() has to be compiled with the integer flag set, because only then are
 * its constants checked for an integer form.
 */
#include "Formula.h"

#include <Base/GCException.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace GenApi_3_4 {
namespace detail {

namespace {

// Numbers carry both an integer and a double form, since the same literal may end up in either
// arithmetic. The default level of -1 keeps names, numbers and the end of text out of the binary
// operator loop.
struct Token {
    enum Kind { End, Number, Name, Op } kind = End;
    std::string_view text;
    double d = 0;
    int64_t i = 0;
    int level = -1;                 // binary operators: precedence level, lowest 0
    Formula::Op op = Formula::Add;  // and their instruction
};

// Precedence level and instruction of a binary operator, -1 for others.
// Four levels, lowest first: the logical operators and the comparisons;
// addition and subtraction; multiplication, division and remainder; the bit
// operators, shifts and the power.
int binaryLevel(std::string_view t, Formula::Op& op)
{
    // Because bit operators bind tighter than multiplication, 2 * 6 & 3 means 2 * (6 & 3), which
    // is 4. Signs such as "(", "," and "?" fall to -1, which ends an operand list in
    // parseBinary().
    if (t.size() == 1) {
        switch (t[0]) {
        case '=': op = Formula::Eq; return 0;
        case '<': op = Formula::Lt; return 0;
        case '>': op = Formula::Gt; return 0;
        case '+': op = Formula::Add; return 1;
        case '-': op = Formula::Sub; return 1;
        case '*': op = Formula::Mul; return 2;
        case '/': op = Formula::Div; return 2;
        case '%': op = Formula::Mod; return 2;
        case '|': op = Formula::BitOr; return 3;
        case '^': op = Formula::BitXor; return 3;
        case '&': op = Formula::BitAnd; return 3;
        default: return -1;
        }
    }
    if (t == "||") { op = Formula::Or; return 0; }
    if (t == "&&") { op = Formula::And; return 0; }
    if (t == "==") { op = Formula::Eq; return 0; }
    if (t == "<>" || t == "!=") { op = Formula::Ne; return 0; }
    if (t == "<=") { op = Formula::Le; return 0; }
    if (t == ">=") { op = Formula::Ge; return 0; }
    if (t == "<<") { op = Formula::Shl; return 3; }
    if (t == ">>") { op = Formula::Shr; return 3; }
    if (t == "**") { op = Formula::Pow; return 3; }
    // Reached for two-character text that matches none of the spellings above.
    return -1;
}

// True when d has a 64-bit integer form (false for NaN).
bool fitsInt64(double d) { return d >= -9.2233720368547758e18 && d < 9.2233720368547758e18; }

class Parser {
public:
    // With integer set, the formula is evaluated in integer arithmetic: its
    // numbers and constants need a 64-bit integer form.
    Parser(const char* text, const Formula::Resolver& r, std::vector<Formula::Instr>& code,
           std::vector<std::string_view>& expansionStack, bool integer)
        : m_Text(text), m_Src(text), m_Resolver(r), m_Code(code), m_Stack(expansionStack), m_Integer(integer)
    {
        // The parser works with one token of lookahead. It is loaded here, so m_Tok is valid
        // before the first parse method runs, and bad text can already throw from the constructor.
        next();
    }

    void parseAll()
    {
        parseTernary();
        // Anything left after a full expression is an error, so "1 2" is refused instead of giving
        // 1.
        if (m_Tok.kind != Token::End)
            fail("unexpected '" + std::string(m_Tok.text) + "'");
    }

private:
    [[noreturn]] void fail(const std::string& what)
    {
        throw GENERIC_EXCEPTION("Formula '%s': %s", m_Text, what.c_str());
    }

    void next()
    {
        // Raw access through s relies on the text being zero-terminated: looking one character
        // ahead at the last position reads the terminator, which matches nothing.
        const char* s = m_Text;
        while (m_Pos < m_Src.size() && std::isspace(static_cast<unsigned char>(s[m_Pos])))
            ++m_Pos;
        m_Tok = Token();
        if (m_Pos >= m_Src.size())
            return;
        char c = s[m_Pos];
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(s[m_Pos + 1])))) {
            m_Tok.kind = Token::Number;
            const char* start = s + m_Pos;
            char* end = nullptr;
            // Integers up to 64 bits (those above the largest signed value
            // wrap like the device's bits); anything larger is refused, as
            // are numbers no double holds.
            auto beyond = [&](const char* e) {
                fail("number '" + std::string(start, static_cast<size_t>(e - start)) + "' does not fit in 64 bits");
            };
            // Hexadecimal is handled apart because strtod() would accept it as well, with only a
            // double's precision. 0xFFFFFFFFFFFFFFFF gives the integer -1 and the double
            // 1.8446744073709552e19.
            if (c == '0' && (s[m_Pos + 1] == 'x' || s[m_Pos + 1] == 'X')) {
                // The conversion functions set errno on failure but do not reset it on success, so
                // an old ERANGE would otherwise be taken for an overflow.
                errno = 0;
                uint64_t u = std::strtoull(start, &end, 16);
                if (errno == ERANGE)
                    beyond(end);
                m_Tok.i = static_cast<int64_t>(u);
                m_Tok.d = static_cast<double>(u);
            } else if (quickInteger(start, end)) {
                // plain decimal integer: exact as a double
            } else {
                errno = 0;
                double d = std::strtod(start, &end);
                // ERANGE is reported for underflow too. Testing for infinity lets a tiny number
                // such as 1e-400 pass and refuses 1e400.
                bool overflow = errno == ERANGE && std::isinf(d);
                char* ie = nullptr;
                errno = 0;
                uint64_t u = std::strtoull(start, &ie, 10);
                bool intOverflow = errno == ERANGE;
                m_Tok.d = d;
                // Both conversions stopping at the same character means the literal is a plain
                // integer, so the exact 64-bit form is used. For "1e3" strtoull() stops after the
                // 1, and the integer 1000 is taken from the double instead.
                if (ie == end) {
                    if (intOverflow)
                        beyond(end);
                    m_Tok.i = static_cast<int64_t>(u);
                } else {
                    if (overflow || (m_Integer && !fitsInt64(d)))
                        beyond(end);
                    // Float evaluation never reads the integer form.
                    m_Tok.i = fitsInt64(d) ? static_cast<int64_t>(d) : 0;
                }
            }
            if (end == start)
                fail("bad number");
            m_Tok.text = std::string_view(start, static_cast<size_t>(end - start));
            m_Pos += static_cast<size_t>(end - start);
            return;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t b = m_Pos;
            // A dot is accepted inside a name, so "Gain.Max" is one token.
            while (m_Pos < m_Src.size() &&
                   (std::isalnum(static_cast<unsigned char>(s[m_Pos])) || s[m_Pos] == '_' || s[m_Pos] == '.'))
                ++m_Pos;
            m_Tok.kind = Token::Name;
            m_Tok.text = m_Src.substr(b, m_Pos - b);
            return;
        }
        // Tried before the single characters, or "<=" would be read as "<" followed by "=". The
        // token text points at these literals, which live as long as the program.
        static const char* const two[] = {"**", "<<", ">>", "<=", ">=", "<>", "&&", "||", "!=", "=="};
        for (const char* t : two) {
            if (s[m_Pos] == t[0] && s[m_Pos + 1] == t[1]) {
                m_Tok.kind = Token::Op;
                m_Tok.text = t;
                m_Tok.level = binaryLevel(m_Tok.text, m_Tok.op);
                m_Pos += 2;
                return;
            }
        }
        // c cannot be zero here because the view ends before the terminator. strchr() would
        // otherwise find its own string's end and report a match.
        if (std::strchr("+-*/%&|^~!<>=?:(),", c)) {
            m_Tok.kind = Token::Op;
            m_Tok.text = m_Src.substr(m_Pos, 1);
            m_Tok.level = binaryLevel(m_Tok.text, m_Tok.op);
            ++m_Pos;
            return;
        }
        fail(std::string("unexpected character '") + c + "'");
    }

    // Up to 15 decimal digits not followed by a fraction or an exponent: read
    // here, with the value strtod and strtoull would give.
    bool quickInteger(const char* start, char*& end)
    {
        uint64_t u = 0;
        const char* p = start;
        // The loop may take a 16th digit only so that the test below can see there are too many,
        // and u cannot overflow at that length. Fifteen digits stay below 2^53, so the double is
        // exact.
        while (*p >= '0' && *p <= '9' && p - start < 16) {
            u = u * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
        }
        if (p - start > 15 || *p == '.' || *p == 'e' || *p == 'E')
            return false;
        m_Tok.i = static_cast<int64_t>(u);
        m_Tok.d = static_cast<double>(u);
        end = const_cast<char*>(p);
        return true;
    }

    bool isOp(const char* t) const { return m_Tok.kind == Token::Op && m_Tok.text == t; }
    void expect(const char* t)
    {
        if (!isOp(t))
            fail(std::string("expected '") + t + "'");
        next();
    }
    void emit(Formula::Op op, int32_t arg = 0)
    {
        Formula::Instr in;
        in.op = op;
        in.arg = arg;
        m_Code.push_back(in);
    }

    // A condition with two branches, compiled to jumps so that only the chosen branch runs. For x
    // ? 5 : 7 the program is Var, JumpIfFalse to 4, Const 5, Jump to 5, Const 7. Only the branch
    // taken has its variables read or can divide by zero.
    void parseTernary()
    {
        // The counter is shared with parseUnary(), so each parenthesis costs two and 99 can nest.
        // It bounds the recursion before the call stack runs out.
        if (++m_Depth > 200)
            fail("nested too deeply");
        parseBinary(0);
        if (isOp("?")) {
            next();
            // Positions are kept as indices, not pointers, because m_Code may reallocate while the
            // branches are compiled. They count from the start of the shared program, so they stay
            // right inside an expanded expression.
            size_t jf = m_Code.size();
            emit(Formula::JumpIfFalse);
            parseTernary();
            size_t j = m_Code.size();
            emit(Formula::Jump);
            m_Code[jf].arg = static_cast<int32_t>(m_Code.size());
            expect(":");
            // Calling itself for the last part makes chains group to the right: a ? b : c ? d : e
            // is a ? b : (c ? d : e).
            parseTernary();
            m_Code[j].arg = static_cast<int32_t>(m_Code.size());
        }
        --m_Depth;
    }

    // Binary operators by precedence climbing, left-associative at every
    // level (the same program as one function per level).
    void parseBinary(int minLevel)
    {
        parseUnary();
        while (m_Tok.kind == Token::Op && m_Tok.level >= minLevel) {
            Formula::Op op = m_Tok.op;
            int level = m_Tok.level;
            next();
            // level + 1 keeps operators of the same level for this loop, which gives left
            // association: 8 - 4 - 2 is 2. For 1 + 2 * 3 the inner call takes 2 * 3 first, and the
            // program is 1, 2, 3, Mul, Add.
            parseBinary(level + 1);
            emit(op);
        }
    }

    // A sign belongs to the operand directly behind it and binds tighter than any binary operator,
    // so -2 ** 2 is (-2) ** 2, which is 4.
    void parseUnary()
    {
        if (++m_Depth > 200)
            fail("nested too deeply");
        if (isOp("-")) {
            next();
            parseUnary();
            emit(Formula::Neg);
        } else if (isOp("+")) {
            next();
            parseUnary();
        } else if (isOp("~")) {
            next();
            parseUnary();
            emit(Formula::BitNot);
        } else if (isOp("!")) {
            next();
            parseUnary();
            emit(Formula::Not);
        } else {
            parsePrimary();
        }
        --m_Depth;
    }

    // In integer arithmetic a constant with a fraction is kept as a double.
    void emitConst(double d, int64_t i, bool keepFraction = true)
    {
        Formula::Instr in;
        in.op = Formula::Const;
        in.d = d;
        in.i = i;
        // Marks constants that would lose something as integers, and one of them is enough to make
        // compile() choose mixed evaluation. 2.0 is not marked; 2.5 is.
        in.real = keepFraction && m_Integer && d == d && d != std::trunc(d);
        m_Code.push_back(in);
    }

    void parsePrimary()
    {
        if (m_Tok.kind == Token::Number) {
            emitConst(m_Tok.d, m_Tok.i);
            next();
            return;
        }
        if (isOp("(")) {
            next();
            parseTernary();
            expect(")");
            return;
        }
        if (m_Tok.kind != Token::Name)
            fail(m_Tok.kind == Token::End ? "unexpected end" : "unexpected '" + std::string(m_Tok.text) + "'");
        std::string_view name = m_Tok.text;
        next();
        if (isOp("(")) {
            // The position in this table becomes the function code stored in the instruction, so
            // the order has to match the function enumerators of Formula that applyFn() switches
            // on.
            static const char* const fns[] = {"SGN", "NEG",   "ATAN", "COS",  "SIN",   "TAN",  "ABS",  "EXP", "LN",
                                              "LG",  "SQRT", "TRUNC", "FLOOR", "CEIL", "ROUND", "ASIN", "ACOS"};
            std::string upper(name);
            // Function names are matched without regard to case, unlike the names of variables,
            // constants and expressions, which go to the resolver as written.
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            int fn = -1;
            for (size_t k = 0; k < sizeof(fns) / sizeof(fns[0]); ++k)
                if (upper == fns[k])
                    fn = static_cast<int>(k);
            if (fn < 0)
                fail("unknown function '" + std::string(name) + "'");
            next();
            parseTernary();
            // Only ROUND takes a second argument. Both values are on the stack by then, so it
            // becomes a two-operand instruction instead of a Func1.
            if (fn == Formula::ROUND && isOp(",")) {
                next();
                parseTernary();
                expect(")");
                emit(Formula::Round2);
                return;
            }
            expect(")");
            Formula::Instr in;
            in.op = Formula::Func1;
            in.fn = static_cast<uint8_t>(fn);
            m_Code.push_back(in);
            return;
        }
        // Names are resolved in a fixed order: variable, constant, expression, then the built-in
        // PI and E. A description that defines its own E therefore hides the built-in one.
        int idx = m_Resolver.variable(name);
        if (idx >= 0) {
            emit(Formula::Var, idx);
            return;
        }
        double c;
        if (m_Resolver.constant(name, c)) {
            if (!fitsInt64(c) && m_Integer)
                fail("constant '" + std::string(name) + "' does not fit in 64 bits");
            emitConst(c, fitsInt64(c) ? static_cast<int64_t>(c) : 0);
            return;
        }
        const char* expr = nullptr;
        if (m_Resolver.expression(name, expr)) {
            // Only names being expanded right now are on this stack, so a cycle is refused while X
            // + X is fine.
            for (std::string_view s : m_Stack)
                if (s == name)
                    fail("expression '" + std::string(name) + "' refers to itself");
            if (m_Stack.size() > 64)
                fail("expressions nested too deeply");
            m_Stack.push_back(name);
            // The expression's code goes into the same program and behaves as if in parentheses,
            // since the sub-parser must consume its whole text. With S defined as 1 + 2, S * 3
            // gives 9.
            Parser sub(expr, m_Resolver, m_Code, m_Stack, m_Integer);
            sub.parseAll();
            m_Stack.pop_back();
            return;
        }
        if (name == "PI") {
            // Passing false makes PI a plain 3 in integer arithmetic: PI * 100 is 300 there, while
            // the literal 3.14159 * 100 is computed as 314.159 and gives 314. Float evaluation
            // uses the full value.
            emitConst(3.14159265358979323846, 3, false);
            return;
        }
        if (name == "E") {
            emitConst(2.71828182845904523536, 2, false);
            return;
        }
        fail("unknown name '" + std::string(name) + "'");
    }

    const char* m_Text;
    std::string_view m_Src;
    const Formula::Resolver& m_Resolver;
    std::vector<Formula::Instr>& m_Code;
    std::vector<std::string_view>& m_Stack;
    size_t m_Pos = 0;
    Token m_Tok;
    int m_Depth = 0;
    bool m_Integer;
};

double applyFn(uint8_t fn, double x)
{
    switch (fn) {
    case Formula::SGN: return x > 0 ? 1 : (x < 0 ? -1 : 0);
    case Formula::NEG: return -x;
    case Formula::ATAN: return std::atan(x);
    case Formula::COS: return std::cos(x);
    case Formula::SIN: return std::sin(x);
    case Formula::TAN: return std::tan(x);
    case Formula::ABS: return std::fabs(x);
    case Formula::EXP: return std::exp(x);
    case Formula::LN: return std::log(x);
    case Formula::LG: return std::log10(x);
    case Formula::SQRT: return std::sqrt(x);
    case Formula::TRUNC: return std::trunc(x);
    case Formula::FLOOR: return std::floor(x);
    case Formula::CEIL: return std::ceil(x);
    case Formula::ROUND: return std::round(x);
    case Formula::ASIN: return std::asin(x);
    case Formula::ACOS: return std::acos(x);
    }
    return x;
}

// Truncates toward zero, so -2.7 gives -2, and saturates at the ends of the range. NaN gives 0.
// The tests come first because a cast outside the range is undefined behaviour.
int64_t toInt(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// Arithmetic that wraps like the device's registers instead of overflowing.
int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
// Goes through unsigned arithmetic, where wrapping is defined; signed overflow is not. The
// smallest value minus 1 becomes the largest.
int64_t wrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// The arithmetic run() uses for whole numbers. Sums, products and powers wrap modulo 2^64, and
// quotients truncate toward zero.
struct IntOps {
    using T = int64_t;
    static T fromConst(const Formula::Instr& in) { return in.i; }
    static T add(T a, T b) { return wrapAdd(a, b); }
    static T sub(T a, T b) { return wrapSub(a, b); }
    static T mul(T a, T b) { return wrapMul(a, b); }
    static T div(T a, T b)
    {
        if (b == 0)
            throw GENERIC_EXCEPTION("Division by zero");
        // This one quotient does not fit in 64 bits and can stop the process on common hardware.
        // The wrapped result is the dividend itself.
        if (a == std::numeric_limits<int64_t>::min() && b == -1)
            return a;
        return a / b;
    }
    static T mod(T a, T b)
    {
        if (b == 0)
            throw GENERIC_EXCEPTION("Division by zero");
        // The remainder by -1 is 0 for any dividend, and answering here avoids the same overflow
        // as in div().
        if (b == -1)
            return 0;
        return a % b;
    }
    static T pow(T a, T b)
    {
        // A negative exponent goes through doubles and is truncated: 2 ** -1 is 0.5 and gives 0,
        // while 1 ** -3 gives 1.
        if (b < 0)
            return toInt(std::pow(static_cast<double>(a), static_cast<double>(b)));
        T r = 1;
        // Square and multiply, one step per bit of the exponent. For 3 ** 5, r becomes 3, a goes
        // to 9 and then 81, and r ends as 243. Products wrap, so 2 ** 64 is 0.
        while (b > 0) {
            if (b & 1)
                r = wrapMul(r, a);
            a = wrapMul(a, a);
            b >>= 1;
        }
        return r;
    }
    static T neg(T a) { return wrapSub(0, a); }
    static T fn(uint8_t f, T a)
    {
        // Sign and rounding functions are answered on the integer itself, because a detour through
        // double would lose digits above 2^53. The absolute value of the smallest integer wraps
        // back to itself.
        if (f == Formula::ABS)
            return a < 0 ? neg(a) : a;
        if (f == Formula::NEG)
            return neg(a);
        if (f == Formula::SGN)
            return a > 0 ? 1 : (a < 0 ? -1 : 0);
        if (f == Formula::TRUNC || f == Formula::FLOOR || f == Formula::CEIL || f == Formula::ROUND)
            return a;
        // Other functions are computed as doubles and truncated: SQRT(10) gives 3.
        return toInt(applyFn(f, static_cast<double>(a)));
    }
    static T round2(T a, T) { return a; }
    static int64_t asInt(T a) { return a; }
    static T fromBool(bool b) { return b ? 1 : 0; }
};

// The arithmetic run() uses for evalFloat(). It reads only the double form of a constant, which is
// why the parser may leave the integer form at 0 when none exists.
struct FloatOps {
    using T = double;
    static T fromConst(const Formula::Instr& in) { return in.d; }
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
    static T mul(T a, T b) { return a * b; }
    static T div(T a, T b)
    {
        // Throws like the integer version, where plain double division would give infinity or NaN.
        if (b == 0)
            throw GENERIC_EXCEPTION("Division by zero");
        return a / b;
    }
    static T mod(T a, T b)
    {
        if (b == 0)
            throw GENERIC_EXCEPTION("Division by zero");
        return std::fmod(a, b);
    }
    static T pow(T a, T b) { return std::pow(a, b); }
    static T neg(T a) { return -a; }
    static T fn(uint8_t f, T a) { return applyFn(f, a); }
    static T round2(T a, T digits)
    {
        // The digit count is truncated first, so 2.9 counts as 2. ROUND(3.14159, 2) scales to
        // 314.159, rounds to 314 and gives 3.14.
        double p = std::pow(10.0, std::trunc(digits));
        return std::round(a * p) / p;
    }
    // Bit operators and shifts on floats work on this truncated, saturated integer.
    static int64_t asInt(T a) { return toInt(a); }
    static T fromBool(bool b) { return b ? 1.0 : 0.0; }
};

} // namespace

void Formula::compile(const char* text, const Resolver& resolver, Arena& arena, bool integer)
{
    m_Text = text ? text : "";
    // Cleared before parsing, so if the text is refused the formula is left empty and evaluation
    // throws instead of running an old program.
    m_Code = nullptr;
    m_Size = 0;
    // Compiled into a scratch program first, then kept in one allocation.
    thread_local std::vector<Instr> scratch;
    // The buffer is shared by all formulas compiled on this thread and keeps its capacity between
    // calls. A resolver must not call compile() itself, since that would wipe the program being
    // built.
    scratch.clear();
    std::vector<std::string_view> stack;
    Parser p(m_Text.data(), resolver, scratch, stack, integer);
    p.parseAll();
    Instr* code = static_cast<Instr*>(arena.allocate(sizeof(Instr) * (scratch.size() ? scratch.size() : 1), alignof(Instr)));
    // Assigns into raw arena memory, so Instr has to stay a plain, trivially copyable type.
    std::copy(scratch.begin(), scratch.end(), code);
    m_Code = code;
    m_Size = static_cast<uint32_t>(scratch.size());
    m_Mixed = std::any_of(scratch.begin(), scratch.end(), [](const Instr& in) { return in.real; });
    // Stack depth bound: every instruction pushes at most one value.
    m_MaxStack = m_Size + 1;
}

// Walks the program with a value stack: operands are pushed, and each operator replaces its
// operands with the result. A Var instruction calls var every time it is reached, so X + X asks
// twice.
template <class Ops, class V>
static typename Ops::T run(const Formula::Instr* code, size_t size, size_t maxStack, const V& var)
{
    using T = typename Ops::T;
    T local[32];
    std::vector<T> heap;
    T* st = local;
    // Programs that could need more than 32 slots use the heap; shorter ones run without an
    // allocation.
    if (maxStack > 32) {
        heap.resize(maxStack);
        st = heap.data();
    }
    size_t sp = 0;
    size_t pc = 0;
    // Shifting by a negative count or by 64 and more is undefined in C++, so the count is held to
    // 0..63. A shift by 70 acts like one by 63.
    auto shiftCount = [](int64_t s) { return static_cast<unsigned>(s < 0 ? 0 : (s > 63 ? 63 : s)); };
    while (pc < size) {
        const Formula::Instr& in = code[pc++];
        switch (in.op) {
        case Formula::Const: st[sp++] = Ops::fromConst(in); break;
        case Formula::Var: st[sp++] = var(in.arg); break;
        case Formula::Neg: st[sp - 1] = Ops::neg(st[sp - 1]); break;
        case Formula::Not: st[sp - 1] = Ops::fromBool(st[sp - 1] == 0); break;
        case Formula::BitNot: st[sp - 1] = static_cast<T>(~Ops::asInt(st[sp - 1])); break;
        case Formula::Func1: st[sp - 1] = Ops::fn(in.fn, st[sp - 1]); break;
        case Formula::JumpIfFalse:
            --sp;
            if (st[sp] == 0)
                pc = static_cast<size_t>(in.arg);
            break;
        case Formula::Jump: pc = static_cast<size_t>(in.arg); break;
        default: {
            // The right operand was pushed last, so it is popped first. The result then overwrites
            // the left operand's slot.
            T b = st[--sp];
            T a = st[sp - 1];
            T r;
            switch (in.op) {
            case Formula::Add: r = Ops::add(a, b); break;
            case Formula::Sub: r = Ops::sub(a, b); break;
            case Formula::Mul: r = Ops::mul(a, b); break;
            case Formula::Div: r = Ops::div(a, b); break;
            case Formula::Mod: r = Ops::mod(a, b); break;
            case Formula::Pow: r = Ops::pow(a, b); break;
            case Formula::Shl:
                // Shifted as unsigned, so bits moving into or past the sign are not an overflow.
                r = static_cast<T>(static_cast<int64_t>(static_cast<uint64_t>(Ops::asInt(a))
                                                        << shiftCount(Ops::asInt(b))));
                break;
            case Formula::Shr: r = static_cast<T>(Ops::asInt(a) >> shiftCount(Ops::asInt(b))); break;
            case Formula::BitAnd: r = static_cast<T>(Ops::asInt(a) & Ops::asInt(b)); break;
            case Formula::BitOr: r = static_cast<T>(Ops::asInt(a) | Ops::asInt(b)); break;
            case Formula::BitXor: r = static_cast<T>(Ops::asInt(a) ^ Ops::asInt(b)); break;
            // Both sides have already been evaluated, so there is no short circuit: a division by
            // zero on the right throws even when the left is false. Only the "?" operator skips
            // code.
            case Formula::And: r = Ops::fromBool(a != 0 && b != 0); break;
            case Formula::Or: r = Ops::fromBool(a != 0 || b != 0); break;
            case Formula::Eq: r = Ops::fromBool(a == b); break;
            case Formula::Ne: r = Ops::fromBool(a != b); break;
            case Formula::Lt: r = Ops::fromBool(a < b); break;
            case Formula::Gt: r = Ops::fromBool(a > b); break;
            case Formula::Le: r = Ops::fromBool(a <= b); break;
            case Formula::Ge: r = Ops::fromBool(a >= b); break;
            case Formula::Round2: r = Ops::round2(a, b); break;
            default: throw GENERIC_EXCEPTION("Formula: bad instruction");
            }
            st[sp - 1] = r;
        }
        }
    }
    // A well-formed program leaves exactly one value, because each path through a "?" pushes one.
    // Anything else means the program is damaged.
    if (sp != 1)
        throw GENERIC_EXCEPTION("Formula: evaluation error");
    return st[0];
}

// Integer arithmetic with constants that have a fraction: a value is an
// integer or, once a fraction took part in it, a double. An operation on two
// integers is the integer one; any other is done on doubles. The result of
// the formula is truncated toward zero.
struct MixedValue {
    double d = 0;
    int64_t i = 0;
    bool real = false;
    MixedValue() = default;
    // Implicit on purpose: run() assigns variables and compares with a plain 0 as if T were a
    // number, and this conversion makes that work.
    MixedValue(int64_t v) : i(v) {} // an integer, as variables and bit operations give
    double asDouble() const { return real ? d : static_cast<double>(i); }
    int64_t asInt() const { return real ? toInt(d) : i; }
    static MixedValue ofReal(double v)
    {
        MixedValue m;
        m.d = v;
        m.real = true;
        return m;
    }
    // Compared as doubles once either side has a fraction.
    template <class Cmp>
    static bool compare(const MixedValue& a, const MixedValue& b, Cmp cmp)
    {
        // Two integers are compared as integers, which keeps 9007199254740993 and 9007199254740992
        // apart; as doubles they would be equal.
        return a.real || b.real ? cmp(a.asDouble(), b.asDouble()) : cmp(a.i, b.i);
    }
    friend bool operator==(const MixedValue& a, const MixedValue& b) { return compare(a, b, std::equal_to<>()); }
    friend bool operator!=(const MixedValue& a, const MixedValue& b) { return !(a == b); }
    friend bool operator<(const MixedValue& a, const MixedValue& b) { return compare(a, b, std::less<>()); }
    friend bool operator>(const MixedValue& a, const MixedValue& b) { return b < a; }
    // Has its own comparison instead of negating operator>, which would turn out true when one
    // side is NaN.
    friend bool operator<=(const MixedValue& a, const MixedValue& b) { return compare(a, b, std::less_equal<>()); }
    friend bool operator>=(const MixedValue& a, const MixedValue& b) { return b <= a; }
};

struct MixedOps {
    using T = MixedValue;
    // The integer operation on two integers, the double one otherwise.
    template <class IntOp, class RealOp>
    static T either(const T& a, const T& b, IntOp intOp, RealOp realOp)
    {
        // The choice is made per operation, so order matters: 7 / 2 * 1.5 divides as integers
        // first and gives 4.5, while 1.5 * 7 / 2 gives 5.25. A double result stays a double even
        // when it happens to be whole.
        return a.real || b.real ? T::ofReal(realOp(a.asDouble(), b.asDouble())) : T(intOp(a.i, b.i));
    }
    static T fromConst(const Formula::Instr& in) { return in.real ? T::ofReal(in.d) : T(in.i); }
    static T add(T a, T b) { return either(a, b, IntOps::add, FloatOps::add); }
    static T sub(T a, T b) { return either(a, b, IntOps::sub, FloatOps::sub); }
    static T mul(T a, T b) { return either(a, b, IntOps::mul, FloatOps::mul); }
    static T div(T a, T b) { return either(a, b, IntOps::div, FloatOps::div); }
    static T mod(T a, T b) { return either(a, b, IntOps::mod, FloatOps::mod); }
    static T pow(T a, T b) { return either(a, b, IntOps::pow, FloatOps::pow); }
    static T round2(T a, T b) { return either(a, b, IntOps::round2, FloatOps::round2); }
    static T neg(T a) { return a.real ? T::ofReal(FloatOps::neg(a.d)) : T(IntOps::neg(a.i)); }
    static T fn(uint8_t f, T a) { return a.real ? T::ofReal(FloatOps::fn(f, a.d)) : T(IntOps::fn(f, a.i)); }
    static int64_t asInt(const T& a) { return a.asInt(); }
    static T fromBool(bool b) { return T(b ? 1 : 0); }
};

int64_t Formula::evalInt(const IntVar& var) const
{
    if (m_Size == 0)
        throw GENERIC_EXCEPTION("Formula is empty");
    // The slower mixed arithmetic is used only when compile() found a constant with a fraction.
    // All other formulas run on plain integers.
    if (m_Mixed) {
        const MixedValue result = run<MixedOps>(m_Code, m_Size, m_MaxStack, var);
        // Checked here because asInt() would turn NaN into 0. SQRT(-0.5) reaches this point and
        // throws.
        if (result.real && !(result.d == result.d))
            throw GENERIC_EXCEPTION("Formula result is not a number");
        return result.asInt();
    }
    return run<IntOps>(m_Code, m_Size, m_MaxStack, var);
}

double Formula::evalFloat(const FloatVar& var) const
{
    if (m_Size == 0)
        throw GENERIC_EXCEPTION("Formula is empty");
    // Mixed evaluation is not needed here, since every constant is already taken in its double
    // form.
    return run<FloatOps>(m_Code, m_Size, m_MaxStack, var);
}

} // namespace detail
} // namespace GenApi_3_4
