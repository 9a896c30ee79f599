#include "ExpressionEngine.h"

#include "Exceptions.h"
#include "GbkText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace script {

namespace {

constexpr const char* kCompileSource = "VBScript compilation error";
constexpr const char* kRuntimeSource = "VBScript runtime error";

// Operator levels, loosest first; every binary operator groups from the left.
enum Level : int {
    lvImp = 1,
    lvEqv,
    lvXor,
    lvOr,
    lvAnd,
    lvNot, // prefix Not: its operand may hold comparisons but no And/Or/...
    lvCompare,
    lvConcat,
    lvAdd,
    lvMod,
    lvIntDiv,
    lvMul,
    lvPow,
};

enum class Tok : uint8_t {
    End,
    EndOfStatement, // a line break or ':' ends the statement; anything behind it is not part of the
                    // expression
    Number,
    String,
    Name,
    LParen,
    RParen,
    Comma,
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Amp,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Is,
    Mod,
    Not,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
    True,
    False,
    EmptyKw,
    NullKw,
    Nothing,
};

[[noreturn]] void raise(int32_t number, const char* description, const char* source,
                        std::string_view name = {}) {
    std::string text = description;
    if (!name.empty()) {
        text += ": '";
        text += name;
        text += '\'';
    }
    throw rtl::EOleException(std::move(text), static_cast<int32_t>(0x800A0000u | uint32_t(number)), source);
}

[[noreturn]] void syntax(int32_t number, const char* description) {
    raise(number, description, kCompileSource);
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool equalsLower(std::string_view name, std::string_view lowerWord) {
    if (name.size() != lowerWord.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (lower(name[i]) != lowerWord[i])
            return false;
    return true;
}

// Half to even, as VBScript rounds before integer operations.
double roundHalfEven(double x) {
    double f = std::floor(x);
    double diff = x - f;
    if (diff > 0.5)
        return f + 1;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}

// Text to number for arithmetic on a String operand: blanks around, a sign, digits with an optional
// fraction and exponent, or a &H / &O literal.
std::optional<double> parseNumberText(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    if (s.size() > 2 && s[0] == '&' && (lower(s[1]) == 'h' || lower(s[1]) == 'o')) {
        int base = lower(s[1]) == 'h' ? 16 : 8;
        uint32_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, base);
        if (ec != std::errc() || ptr != s.data() + s.size())
            return std::nullopt;
        double r = v <= 0xFFFF ? double(int16_t(uint16_t(v))) : double(int32_t(v));
        return negative ? -r : r;
    }
    // from_chars would take "inf" and "nan"; a number text starts with a digit or a point.
    if (!isDigit(s.front()) && s.front() != '.')
        return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ptr != s.data() + s.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return std::nullopt;
    if (ec != std::errc())
        return std::nullopt;
    return negative ? -v : v;
}

struct Token {
    Tok kind = Tok::End;
    std::string_view text; // a name as written
    Value value;           // a literal's value
};

class Evaluator {
public:
    explicit Evaluator(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    Value run() {
        next();
        Value v = expression(lvImp);
        // Line breaks and ':' may close the text; a second statement may not follow.
        while (m_tok.kind == Tok::EndOfStatement)
            next();
        if (m_tok.kind != Tok::End)
            syntax(errExpectedEndOfStatement, "Expected end of statement");
        if (m_error)
            raise(m_error->number, m_error->description, kRuntimeSource, m_error->name);
        return v;
    }

private:
    struct RuntimeError {
        int32_t number;
        const char* description;
        std::string name;
    };

    const char* m_p;
    const char* m_end;
    Token m_tok;
    int m_depth = 0;
    // The first run-time error. Parsing goes on after it, because a malformed text must report its
    // syntax error first, as a compiled script would; later operations only pass Empty along.
    std::optional<RuntimeError> m_error;

    Value fail(int32_t number, const char* description, std::string_view name = {}) {
        if (!m_error)
            m_error = RuntimeError{number, description, std::string(name)};
        return Value{};
    }
    bool failed() const { return m_error.has_value(); }

    void enter() {
        if (++m_depth > MaxNesting)
            raise(errOutOfStack, "Out of stack space", kRuntimeSource);
    }
    void leave() { --m_depth; }

    // ---- Lexer ------------------------------------------------------------------------------------

    void next() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t'))
            ++m_p;
        m_tok.kind = Tok::End;
        if (m_p >= m_end || *m_p == '\'')
            return;
        const char c = *m_p;
        if (isDigit(c) || (c == '.' && m_p + 1 < m_end && isDigit(m_p[1])))
            return number();
        if (isLetter(c))
            return name();
        ++m_p;
        switch (c) {
        case '"':
            return stringLiteral();
        case '&':
            if (m_p < m_end && (lower(*m_p) == 'h' || lower(*m_p) == 'o'))
                return radixLiteral(lower(*m_p) == 'h' ? 16 : 8);
            m_tok.kind = Tok::Amp;
            return;
        case '(':
            m_tok.kind = Tok::LParen;
            return;
        case ')':
            m_tok.kind = Tok::RParen;
            return;
        case ',':
            m_tok.kind = Tok::Comma;
            return;
        case '+':
            m_tok.kind = Tok::Plus;
            return;
        case '-':
            m_tok.kind = Tok::Minus;
            return;
        case '*':
            m_tok.kind = Tok::Star;
            return;
        case '/':
            m_tok.kind = Tok::Slash;
            return;
        case '\\':
            m_tok.kind = Tok::Backslash;
            return;
        case '^':
            m_tok.kind = Tok::Caret;
            return;
        case '=':
            m_tok.kind = Tok::Eq;
            if (m_p < m_end && *m_p == '<') { // "=<"
                ++m_p;
                m_tok.kind = Tok::Le;
            } else if (m_p < m_end && *m_p == '>') { // "=>"
                ++m_p;
                m_tok.kind = Tok::Ge;
            }
            return;
        case '<':
            m_tok.kind = Tok::Lt;
            if (m_p < m_end && *m_p == '=') {
                ++m_p;
                m_tok.kind = Tok::Le;
            } else if (m_p < m_end && *m_p == '>') {
                ++m_p;
                m_tok.kind = Tok::Ne;
            }
            return;
        case '>':
            m_tok.kind = Tok::Gt;
            if (m_p < m_end && *m_p == '=') {
                ++m_p;
                m_tok.kind = Tok::Ge;
            } else if (m_p < m_end && *m_p == '<') { // "><"
                ++m_p;
                m_tok.kind = Tok::Ne;
            }
            return;
        case '\r':
        case '\n':
        case ':':
            m_tok.kind = Tok::EndOfStatement;
            return;
        default:
            syntax(errInvalidCharacter, "Invalid character");
        }
    }

    // Literal numbers are written into the token in place: this is the hot path of every formula.
    void setLiteral(Kind kind, int32_t i, double d = 0.0) {
        m_tok.kind = Tok::Number;
        m_tok.value.kind = kind;
        m_tok.value.i = i;
        m_tok.value.d = d;
    }

    void number() {
        const char* start = m_p;
        int64_t whole = 0;
        int intDigits = 0; // significant digits before the point, for the range of a huge literal
        bool isDouble = false;
        while (m_p < m_end && isDigit(*m_p)) {
            if (whole < 10'000'000'000LL)
                whole = whole * 10 + (*m_p - '0');
            if (intDigits > 0 || *m_p != '0')
                ++intDigits;
            ++m_p;
        }
        int leadingFractionZeros = 0; // for the range of a tiny literal
        if (m_p < m_end && *m_p == '.') {
            isDouble = true;
            ++m_p;
            bool seenNonZero = false;
            while (m_p < m_end && isDigit(*m_p)) {
                if (*m_p != '0')
                    seenNonZero = true;
                else if (!seenNonZero)
                    ++leadingFractionZeros;
                ++m_p;
            }
        }
        int64_t exponent = 0;
        if (m_p < m_end && lower(*m_p) == 'e') {
            isDouble = true;
            ++m_p;
            int sign = 1;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                sign = *m_p++ == '-' ? -1 : 1;
            if (m_p >= m_end || !isDigit(*m_p))
                syntax(errInvalidNumber, "Invalid number");
            while (m_p < m_end && isDigit(*m_p)) {
                if (exponent < 100000)
                    exponent = exponent * 10 + (*m_p - '0');
                ++m_p;
            }
            exponent *= sign;
        }
        m_tok.kind = Tok::Number;
        if (!isDouble && whole <= 32767) {
            setLiteral(Kind::Integer, int16_t(whole));
            return;
        }
        if (!isDouble && whole <= 2147483647) {
            setLiteral(Kind::Long, int32_t(whole));
            return;
        }
        double v = 0;
        auto [ptr, ec] = std::from_chars(start, m_p, v, std::chars_format::general);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            // Tiny values fade to 0; huge ones cannot be held.
            const int64_t magnitude = (intDigits > 0 ? intDigits : -leadingFractionZeros) + exponent;
            if (magnitude > 0)
                syntax(errInvalidNumber, "Invalid number");
            v = 0;
        } else if (ec != std::errc()) {
            syntax(errInvalidNumber, "Invalid number");
        }
        setLiteral(Kind::Double, 0, v);
    }

    // &H1F, &O17, optionally ending in "&" for a Long.
    void radixLiteral(int base) {
        ++m_p; // the H or O
        const char* start = m_p;
        uint64_t v = 0;
        while (m_p < m_end) {
            char c = lower(*m_p);
            int digit = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
            if (digit >= base)
                break;
            v = v * unsigned(base) + unsigned(digit);
            if (v > 0xFFFFFFFFu)
                syntax(errInvalidNumber, "Invalid number");
            ++m_p;
        }
        if (m_p == start)
            syntax(errInvalidNumber, "Invalid number");
        bool longSuffix = m_p < m_end && *m_p == '&';
        if (longSuffix)
            ++m_p;
        m_tok.kind = Tok::Number;
        const auto bits = uint32_t(v);
        if (longSuffix) {
            auto l = int32_t(bits);
            setLiteral((l >= -32768 && l <= 32767) ? Kind::Integer : Kind::Long, l);
        } else if (bits <= 0xFFFF) {
            setLiteral(Kind::Integer, int16_t(uint16_t(bits)));
        } else {
            setLiteral(Kind::Long, int32_t(bits));
        }
    }

    void stringLiteral() {
        std::string s;
        for (;;) {
            if (m_p >= m_end || *m_p == '\r' || *m_p == '\n')
                syntax(errUnterminatedString, "Unterminated string constant");
            if (*m_p == '"') {
                ++m_p;
                if (m_p < m_end && *m_p == '"') {
                    s += '"';
                    ++m_p;
                    continue;
                }
                break;
            }
            s += *m_p++;
        }
        m_tok.kind = Tok::String;
        m_tok.value = Value::String(std::move(s));
    }

    void name() {
        const char* start = m_p;
        while (m_p < m_end && (isLetter(*m_p) || isDigit(*m_p) || *m_p == '_'))
            ++m_p;
        m_tok.text = std::string_view(start, size_t(m_p - start));
        m_tok.kind = keyword(m_tok.text);
    }

    static Tok keyword(std::string_view n) {
        switch (n.size()) {
        case 2:
            if (equalsLower(n, "or"))
                return Tok::Or;
            if (equalsLower(n, "is"))
                return Tok::Is;
            break;
        case 3:
            if (equalsLower(n, "and"))
                return Tok::And;
            if (equalsLower(n, "not"))
                return Tok::Not;
            if (equalsLower(n, "mod"))
                return Tok::Mod;
            if (equalsLower(n, "xor"))
                return Tok::Xor;
            if (equalsLower(n, "eqv"))
                return Tok::Eqv;
            if (equalsLower(n, "imp"))
                return Tok::Imp;
            break;
        case 4:
            if (equalsLower(n, "true"))
                return Tok::True;
            if (equalsLower(n, "null"))
                return Tok::NullKw;
            break;
        case 5:
            if (equalsLower(n, "false"))
                return Tok::False;
            if (equalsLower(n, "empty"))
                return Tok::EmptyKw;
            break;
        case 7:
            if (equalsLower(n, "nothing"))
                return Tok::Nothing;
            break;
        default:
            break;
        }
        return Tok::Name;
    }

    // ---- Parser and evaluator in one ----------------------------------------------------------------

    static int binaryLevel(Tok t) {
        switch (t) {
        case Tok::Imp:
            return lvImp;
        case Tok::Eqv:
            return lvEqv;
        case Tok::Xor:
            return lvXor;
        case Tok::Or:
            return lvOr;
        case Tok::And:
            return lvAnd;
        case Tok::Eq:
        case Tok::Ne:
        case Tok::Lt:
        case Tok::Gt:
        case Tok::Le:
        case Tok::Ge:
        case Tok::Is:
            return lvCompare;
        case Tok::Amp:
            return lvConcat;
        case Tok::Plus:
        case Tok::Minus:
            return lvAdd;
        case Tok::Mod:
            return lvMod;
        case Tok::Backslash:
            return lvIntDiv;
        case Tok::Star:
        case Tok::Slash:
            return lvMul;
        case Tok::Caret:
            return lvPow;
        default:
            return 0;
        }
    }

    Value expression(int minLevel) {
        Value lhs = m_tok.kind == Tok::Not && minLevel <= lvNot ? notExpression() : unary();
        for (;;) {
            const Tok op = m_tok.kind;
            const int level = binaryLevel(op);
            if (level == 0 || level < minLevel)
                return lhs;
            next();
            Value rhs = expression(level + 1);
            lhs = binary(op, lhs, rhs);
        }
    }

    Value notExpression() {
        enter();
        next();
        Value operand = expression(lvNot);
        leave();
        return notOp(operand);
    }

    Value unary() {
        if (m_tok.kind == Tok::Minus || m_tok.kind == Tok::Plus) {
            const bool minus = m_tok.kind == Tok::Minus;
            enter();
            next();
            Value v = unary();
            leave();
            return minus ? negate(v) : v;
        }
        return primary();
    }

    Value primary() {
        switch (m_tok.kind) {
        case Tok::Number:
        case Tok::String: {
            Value v = std::move(m_tok.value);
            next();
            return v;
        }
        case Tok::True:
        case Tok::False: {
            Value v = Value::Boolean(m_tok.kind == Tok::True);
            next();
            return v;
        }
        case Tok::EmptyKw:
            next();
            return Value{};
        case Tok::NullKw:
            next();
            return Value::Null();
        case Tok::Nothing:
            next();
            return fail(errObjectRequired, "Object required", "Nothing");
        case Tok::LParen: {
            enter();
            next();
            Value v = expression(lvImp);
            if (m_tok.kind != Tok::RParen)
                syntax(errExpectedRParen, "Expected ')'");
            next();
            leave();
            return v;
        }
        case Tok::Name:
            return call();
        default:
            syntax(errSyntax, "Syntax error");
        }
    }

    enum class Fn { None, Abs, Int, Fix, Round, Sqr, Sgn, Sqrt, Max, Min, Iff };

    static Fn function(std::string_view n) {
        switch (n.size()) {
        case 3:
            if (equalsLower(n, "abs"))
                return Fn::Abs;
            if (equalsLower(n, "int"))
                return Fn::Int;
            if (equalsLower(n, "fix"))
                return Fn::Fix;
            if (equalsLower(n, "sqr"))
                return Fn::Sqr;
            if (equalsLower(n, "sgn"))
                return Fn::Sgn;
            if (equalsLower(n, "max"))
                return Fn::Max;
            if (equalsLower(n, "min"))
                return Fn::Min;
            if (equalsLower(n, "iff"))
                return Fn::Iff;
            break;
        case 4:
            if (equalsLower(n, "sqrt"))
                return Fn::Sqrt;
            break;
        case 5:
            if (equalsLower(n, "round"))
                return Fn::Round;
            break;
        default:
            break;
        }
        return Fn::None;
    }

    Value call() {
        const std::string_view n = m_tok.text;
        next();
        const Fn fn = function(n);
        // Up to three arguments stay on the stack; max and MIN fold theirs as they come.
        Value args[3];
        int count = 0;
        Value folded;
        if (m_tok.kind == Tok::LParen) {
            enter();
            next();
            if (m_tok.kind != Tok::RParen) {
                for (;;) {
                    Value a = expression(lvImp);
                    if (fn == Fn::Max || fn == Fn::Min) {
                        numeric(a);
                        folded = count == 0 ? std::move(a) : extreme(fn == Fn::Max, folded, a);
                    } else if (count < 3)
                        args[count] = std::move(a);
                    ++count;
                    if (m_tok.kind != Tok::Comma)
                        break;
                    next();
                }
            }
            if (m_tok.kind != Tok::RParen)
                syntax(errExpectedRParen, "Expected ')'");
            next();
            leave();
        } else if (fn == Fn::None) {
            return fail(errVariableUndefined, "Variable is undefined", n);
        } else {
            return fail(errWrongArgumentCount, "Wrong number of arguments or invalid property assignment", n);
        }
        if (fn == Fn::None)
            return fail(errVariableUndefined, "Variable is undefined", n);
        if (failed())
            return Value{};
        switch (fn) {
        case Fn::Max:
        case Fn::Min:
            if (count == 0)
                break;
            return folded;
        case Fn::Iff:
            if (count != 3)
                break;
            return iff(args[0], std::move(args[1]), std::move(args[2]));
        case Fn::Round:
            if (count != 1 && count != 2)
                break;
            return round(args[0], count == 2 ? &args[1] : nullptr);
        default:
            if (count != 1)
                break;
            return function1(fn, args[0]);
        }
        return fail(errWrongArgumentCount, "Wrong number of arguments or invalid property assignment", n);
    }

    // ---- Conversions ------------------------------------------------------------------------------

    // Number of a numeric or String operand; Empty is 0. False after a Type mismatch.
    bool toDouble(const Value& v, double& out) {
        switch (v.kind) {
        case Kind::Empty:
            out = 0;
            return true;
        case Kind::Boolean:
        case Kind::Integer:
        case Kind::Long:
            out = v.i;
            return true;
        case Kind::Double:
            out = v.d;
            return true;
        case Kind::String:
            if (auto d = parseNumberText(v.s)) {
                out = *d;
                return true;
            }
            fail(errTypeMismatch, "Type mismatch");
            return false;
        case Kind::Null:
            break;
        }
        fail(errInvalidUseOfNull, "Invalid use of Null");
        return false;
    }

    // Whole number for \, Mod and the bit operators: halves to even, within the Long range.
    // wide reports whether the result must be a Long.
    bool toLong(const Value& v, int32_t& out, bool& wide) {
        switch (v.kind) {
        case Kind::Empty:
            out = 0;
            return true;
        case Kind::Boolean:
        case Kind::Integer:
            out = v.i;
            return true;
        case Kind::Long:
            out = v.i;
            wide = true;
            return true;
        default: {
            double d = 0;
            if (!toDouble(v, d))
                return false;
            d = roundHalfEven(d);
            if (!(d >= -2147483648.0 && d <= 2147483647.0)) {
                fail(errOverflow, "Overflow");
                return false;
            }
            out = int32_t(d);
            wide = true;
            return true;
        }
        }
    }

    Value integerResult(int64_t r, bool wide) {
        if (!wide && r >= -32768 && r <= 32767)
            return Value::Integer(int16_t(r));
        if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
            return Value::Long(int32_t(r));
        return Value::Double(double(r));
    }

    Value doubleResult(double r) {
        if (!std::isfinite(r))
            return fail(errOverflow, "Overflow");
        return Value::Double(r);
    }

    // ---- Operators --------------------------------------------------------------------------------

    Value binary(Tok op, Value& a, Value& b) {
        if (failed())
            return Value{};
        switch (op) {
        case Tok::Plus:
        case Tok::Minus:
        case Tok::Star:
            return arithmetic(op, a, b);
        case Tok::Slash:
            return divide(a, b);
        case Tok::Backslash:
        case Tok::Mod:
            return integerDivide(op == Tok::Mod, a, b);
        case Tok::Caret:
            return power(a, b);
        case Tok::Amp:
            if (a.kind == Kind::Null && b.kind == Kind::Null)
                return Value::Null();
            {
                // Appending in place keeps a long chain of "&" linear.
                std::string text = a.kind == Kind::String ? std::move(a.s) : ToText(a);
                text += b.kind == Kind::String ? b.s : ToText(b);
                return Value::String(std::move(text));
            }
        case Tok::Is:
            return fail(errObjectRequired, "Object required");
        case Tok::Eq:
        case Tok::Ne:
        case Tok::Lt:
        case Tok::Gt:
        case Tok::Le:
        case Tok::Ge:
            return compare(op, a, b);
        default:
            return logical(op, a, b);
        }
    }

    Value arithmetic(Tok op, Value& a, Value& b) {
        if (a.kind == Kind::Null || b.kind == Kind::Null)
            return Value::Null();
        if (op == Tok::Plus) {
            // "+" joins texts, and a text plus Empty stays that text.
            if (a.kind == Kind::String && (b.kind == Kind::String || b.kind == Kind::Empty))
                return Value::String(std::move(a.s) + b.s);
            if (b.kind == Kind::String && a.kind == Kind::Empty)
                return std::move(b);
        }
        if (a.kind == Kind::Double || b.kind == Kind::Double || a.kind == Kind::String ||
            b.kind == Kind::String) {
            double x = 0, y = 0;
            if (!toDouble(a, x) || !toDouble(b, y))
                return Value{};
            return doubleResult(op == Tok::Plus ? x + y : op == Tok::Minus ? x - y : x * y);
        }
        const int64_t x = a.i, y = b.i;
        const int64_t r = op == Tok::Plus ? x + y : op == Tok::Minus ? x - y : x * y;
        return integerResult(r, a.kind == Kind::Long || b.kind == Kind::Long);
    }

    Value divide(const Value& a, const Value& b) {
        if (a.kind == Kind::Null || b.kind == Kind::Null)
            return Value::Null();
        double x = 0, y = 0;
        if (!toDouble(a, x) || !toDouble(b, y))
            return Value{};
        if (y == 0)
            return x == 0 ? fail(errOverflow, "Overflow") : fail(errDivisionByZero, "Division by zero");
        return doubleResult(x / y);
    }

    Value integerDivide(bool mod, const Value& a, const Value& b) {
        if (a.kind == Kind::Null || b.kind == Kind::Null)
            return Value::Null();
        int32_t x = 0, y = 0;
        bool wide = false;
        if (!toLong(a, x, wide) || !toLong(b, y, wide))
            return Value{};
        if (y == 0)
            return fail(errDivisionByZero, "Division by zero");
        const int64_t r = mod ? int64_t(x) % y : int64_t(x) / y;
        if (r > std::numeric_limits<int32_t>::max())
            return fail(errOverflow, "Overflow");
        return integerResult(r, wide);
    }

    Value power(const Value& a, const Value& b) {
        if (a.kind == Kind::Null || b.kind == Kind::Null)
            return Value::Null();
        double x = 0, y = 0;
        if (!toDouble(a, x) || !toDouble(b, y))
            return Value{};
        if (x == 0 && y < 0)
            return fail(errDivisionByZero, "Division by zero");
        const double r = std::pow(x, y);
        if (std::isnan(r))
            return fail(errInvalidCall, "Invalid procedure call or argument");
        return doubleResult(r);
    }

    Value negate(Value& v) {
        if (failed())
            return Value{};
        switch (v.kind) {
        case Kind::Null:
            return v;
        case Kind::Empty:
            return Value::Integer(0);
        case Kind::Boolean:
        case Kind::Integer:
            return integerResult(-int64_t(v.i), false);
        case Kind::Long:
            return integerResult(-int64_t(v.i), true);
        case Kind::Double:
            return Value::Double(-v.d);
        case Kind::String: {
            double d = 0;
            if (!toDouble(v, d))
                return Value{};
            return Value::Double(-d);
        }
        }
        return Value{};
    }

    // Order of two values, or nullopt when Null takes part. Numbers (Empty as 0, Booleans as -1/0)
    // compare by value, texts byte by byte; a number is less than any text, Empty against a text is "".
    static std::optional<int> order(const Value& a, const Value& b) {
        if (a.kind == Kind::Null || b.kind == Kind::Null)
            return std::nullopt;
        const bool as = a.kind == Kind::String, bs = b.kind == Kind::String;
        if (as || bs) {
            if (as && bs)
                return a.s.compare(b.s) < 0 ? -1 : a.s == b.s ? 0 : 1;
            if (a.kind == Kind::Empty)
                return b.s.empty() ? 0 : -1;
            if (b.kind == Kind::Empty)
                return a.s.empty() ? 0 : 1;
            return as ? 1 : -1;
        }
        const double x = a.kind == Kind::Double ? a.d : a.i;
        const double y = b.kind == Kind::Double ? b.d : b.i;
        return x < y ? -1 : x > y ? 1 : 0;
    }

    static Value compare(Tok op, const Value& a, const Value& b) {
        const auto c = order(a, b);
        if (!c)
            return Value::Null();
        switch (op) {
        case Tok::Eq:
            return Value::Boolean(*c == 0);
        case Tok::Ne:
            return Value::Boolean(*c != 0);
        case Tok::Lt:
            return Value::Boolean(*c < 0);
        case Tok::Gt:
            return Value::Boolean(*c > 0);
        case Tok::Le:
            return Value::Boolean(*c <= 0);
        default:
            return Value::Boolean(*c >= 0);
        }
    }

    static int32_t bits(Tok op, int32_t x, int32_t y) {
        switch (op) {
        case Tok::And:
            return x & y;
        case Tok::Or:
            return x | y;
        case Tok::Xor:
            return x ^ y;
        case Tok::Eqv:
            return ~(x ^ y);
        default: // Imp
            return ~x | y;
        }
    }

    Value logical(Tok op, const Value& a, const Value& b) {
        if (a.kind == Kind::Boolean && b.kind == Kind::Boolean)
            return Value::Boolean(bits(op, a.i, b.i) != 0);
        if (a.kind == Kind::Null || b.kind == Kind::Null)
            return logicalWithNull(op, a, b);
        int32_t x = 0, y = 0;
        bool wide = false;
        if (!toLong(a, x, wide) || !toLong(b, y, wide))
            return Value{};
        return integerResult(bits(op, x, y), wide);
    }

    // Null is "unknown": the result is known only where the other side alone decides it.
    Value logicalWithNull(Tok op, const Value& a, const Value& b) {
        const bool aNull = a.kind == Kind::Null;
        const Value& other = aNull ? b : a;
        if (other.kind == Kind::Null)
            return Value::Null();
        int32_t x = 0;
        bool wide = false;
        if (!toLong(other, x, wide))
            return Value{};
        auto same = [&](int32_t r) {
            return other.kind == Kind::Boolean ? Value::Boolean(r != 0) : integerResult(r, wide);
        };
        switch (op) {
        case Tok::And:
            return x == 0 ? same(0) : Value::Null();
        case Tok::Or:
            return x == -1 ? same(-1) : Value::Null();
        case Tok::Imp:
            if (aNull) // Null Imp True
                return x == -1 ? same(-1) : Value::Null();
            return x == 0 ? same(-1) : Value::Null(); // False Imp Null
        default:
            return Value::Null();
        }
    }

    Value notOp(const Value& v) {
        if (failed())
            return Value{};
        switch (v.kind) {
        case Kind::Null:
            return Value::Null();
        case Kind::Boolean:
            return Value::Boolean(v.i == 0);
        case Kind::Empty:
            return Value::Integer(-1);
        case Kind::Integer:
            return Value::Integer(int16_t(~v.i));
        default: {
            int32_t x = 0;
            bool wide = false;
            if (!toLong(v, x, wide))
                return Value{};
            return Value::Long(~x);
        }
        }
    }

    // ---- Functions --------------------------------------------------------------------------------

    // An argument of max or MIN as a number: a number text becomes a Double, Empty the Integer 0.
    void numeric(Value& v) {
        if (v.kind == Kind::String) {
            double d = 0;
            v = toDouble(v, d) ? Value::Double(d) : Value{};
        } else if (v.kind == Kind::Empty) {
            v = Value::Integer(0);
        }
    }

    Value extreme(bool max, Value& best, Value& candidate) {
        if (failed())
            return Value{};
        if (best.kind == Kind::Null || candidate.kind == Kind::Null)
            return Value::Null();
        const int c = *order(candidate, best);
        return (max ? c > 0 : c < 0) ? std::move(candidate) : std::move(best);
    }

    Value iff(const Value& condition, Value&& whenTrue, Value&& whenFalse) {
        bool truth = false;
        switch (condition.kind) {
        case Kind::Null:
            return fail(errInvalidUseOfNull, "Invalid use of Null");
        case Kind::String:
            if (equalsLower(condition.s, "true")) {
                truth = true;
                break;
            }
            if (equalsLower(condition.s, "false"))
                break;
            [[fallthrough]];
        default: {
            double d = 0;
            if (!toDouble(condition, d))
                return Value{};
            truth = d != 0;
        }
        }
        return truth ? std::move(whenTrue) : std::move(whenFalse);
    }

    Value round(const Value& v, const Value* digitsArg) {
        int32_t digits = 0;
        if (digitsArg) {
            bool wide = false;
            if (digitsArg->kind == Kind::Null)
                return fail(errInvalidUseOfNull, "Invalid use of Null");
            if (!toLong(*digitsArg, digits, wide))
                return Value{};
            if (digits < 0)
                return fail(errInvalidCall, "Invalid procedure call or argument");
        }
        switch (v.kind) {
        case Kind::Null:
            return Value::Null();
        case Kind::Empty:
            return Value::Integer(0);
        case Kind::Boolean:
            return Value::Integer(int16_t(v.i));
        case Kind::Integer:
        case Kind::Long:
            return v;
        default: {
            double d = 0;
            if (!toDouble(v, d))
                return Value{};
            if (digits == 0)
                return Value::Double(roundHalfEven(d));
            if (digits > 15)
                return Value::Double(d);
            const double scale = std::pow(10.0, digits);
            const double scaled = d * scale;
            if (!std::isfinite(scaled))
                return Value::Double(d);
            return Value::Double(roundHalfEven(scaled) / scale);
        }
        }
    }

    Value function1(Fn fn, const Value& v) {
        if (v.kind == Kind::Null) {
            if (fn == Fn::Abs || fn == Fn::Int || fn == Fn::Fix)
                return Value::Null();
            return fail(errInvalidUseOfNull, "Invalid use of Null");
        }
        switch (fn) {
        case Fn::Abs:
            switch (v.kind) {
            case Kind::Empty:
                return Value::Integer(0);
            case Kind::Boolean:
            case Kind::Integer:
                return integerResult(std::abs(int64_t(v.i)), false);
            case Kind::Long:
                return integerResult(std::abs(int64_t(v.i)), true);
            default: {
                double d = 0;
                if (!toDouble(v, d))
                    return Value{};
                return Value::Double(std::fabs(d));
            }
            }
        case Fn::Int:
        case Fn::Fix:
            switch (v.kind) {
            case Kind::Empty:
                return Value::Integer(0);
            case Kind::Boolean:
                return Value::Integer(int16_t(v.i));
            case Kind::Integer:
            case Kind::Long:
                return v;
            default: {
                double d = 0;
                if (!toDouble(v, d))
                    return Value{};
                return Value::Double(fn == Fn::Int ? std::floor(d) : std::trunc(d));
            }
            }
        case Fn::Sgn: {
            double d = 0;
            if (!toDouble(v, d))
                return Value{};
            return Value::Integer(int16_t(d > 0 ? 1 : d < 0 ? -1 : 0));
        }
        default: { // Sqr, sqrt
            double d = 0;
            if (!toDouble(v, d))
                return Value{};
            if (d < 0)
                return fail(errInvalidCall, "Invalid procedure call or argument");
            return Value::Double(std::sqrt(d));
        }
        }
    }
};

} // namespace

Value Evaluate(std::string_view expr) {
    return Evaluator(expr).run();
}

rtl::Variant ToVariant(Value v) {
    switch (v.kind) {
    case Kind::Empty:
        return rtl::Variant();
    case Kind::Null:
        return rtl::Variant::Null();
    case Kind::Boolean:
        return rtl::Variant(v.i != 0);
    case Kind::Integer:
        return rtl::Variant(static_cast<short>(v.i));
    case Kind::Long:
        return rtl::Variant(static_cast<int>(v.i));
    case Kind::Double:
        return rtl::Variant(v.d);
    case Kind::String:
        break;
    }
    return rtl::Variant(rtl::GbkToWide(v.s));
}

rtl::Variant Eval(std::string_view expr) {
    return ToVariant(Evaluate(expr));
}

std::string ToText(const Value& v) {
    switch (v.kind) {
    case Kind::Empty:
    case Kind::Null:
        return {};
    case Kind::Boolean:
        return v.i ? "True" : "False";
    case Kind::Integer:
    case Kind::Long:
        return std::to_string(v.i);
    case Kind::String:
        return v.s;
    case Kind::Double:
        break;
    }
    if (v.d == 0)
        return "0";
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.d, std::chars_format::general, 15);
    (void)ec;
    std::string s(buf, end);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

} // namespace script
