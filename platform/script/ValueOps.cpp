#include "script/ValueOps.h"

#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/NumberText.h"
#include "script/ExpressionEngine.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace script {

// Empty and Null both give empty text, so "ab " & null yields "ab ".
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
    // Negative zero also equals 0, so it prints as "0" rather than "-0".
    if (v.d == 0)
        return "0";
    char buf[40];
    // General format with 15 significant digits, for example 1/3 gives "0.333333333333333" and
    // 5/1000000 gives "5e-06".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.d, std::chars_format::general, 15);
    (void)ec;
    std::string s(buf, end);
    // The exponent letter is upper-cased, turning "5e-06" into "5E-06" and "1e+20" into "1E+20",
    // as the tests expect.
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

namespace detail {

namespace {

// Boolean, Integer or Long.
bool isWhole(Kind k) {
    // Kinds below Boolean wrap round to large unsigned values after the subtraction, so one
    // compare covers the Boolean..Long range. This relies on Empty and Null coming before Boolean
    // and on Long following Integer.
    return uint8_t(uint8_t(k) - uint8_t(Kind::Boolean)) <= uint8_t(Kind::Long) - uint8_t(Kind::Boolean);
}

Value arithmetic(Op op, Value& a, Value& b, ErrorSink& err) {
    // Whole numbers first: they are most of what formulas compute.
    if (isWhole(a.kind) && isWhole(b.kind)) {
        // Two 32-bit operands cannot overflow in 64 bits, even 65536*65536. IntegerResult then
        // widens, for example 32767+1 becomes Long 32768 and 65536*65536 becomes Double.
        const int64_t x = a.i, y = b.i;
        const int64_t r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
        return IntegerResult(r, a.kind == Kind::Long || b.kind == Kind::Long);
    }
    // Null decides only after the whole-number path, because a whole number can never be Null.
    if (a.kind == Kind::Null || b.kind == Kind::Null)
        return Value::Null();
    if (op == Op::Add) {
        // "+" joins texts, and a text plus Empty stays that text.
        if (a.kind == Kind::String && (b.kind == Kind::String || b.kind == Kind::Empty))
            return Value::String(std::move(a.s) + b.s);
        if (b.kind == Kind::String && a.kind == Kind::Empty)
            return std::move(b);
    }
    // Any Double or String operand makes the result a Double, so "1"+2 gives Double 3. Text that
    // is not a number reports Type mismatch.
    if (a.kind == Kind::Double || b.kind == Kind::Double || a.kind == Kind::String ||
        b.kind == Kind::String) {
        double x = 0, y = 0;
        if (!ToDouble(a, x, err) || !ToDouble(b, y, err))
            return Value{};
        return DoubleResult(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y, err);
    }
    // Reached when Empty meets a whole number or another Empty; the tests show 2+empty stays
    // Integer 2.
    const int64_t x = a.i, y = b.i;
    const int64_t r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    return IntegerResult(r, a.kind == Kind::Long || b.kind == Kind::Long);
}

// Division always yields a Double, for example 6/3 gives Double 2.
Value divide(const Value& a, const Value& b, ErrorSink& err) {
    if (a.kind == Kind::Null || b.kind == Kind::Null)
        return Value::Null();
    double x = 0, y = 0;
    if (!ToDouble(a, x, err) || !ToDouble(b, y, err))
        return Value{};
    // 0/0 reports Overflow (6) and x/0 reports Division by zero (11), matching the expected error
    // numbers.
    if (y == 0)
        return x == 0 ? err.fail(errOverflow, "Overflow") : err.fail(errDivisionByZero, "Division by zero");
    return DoubleResult(x / y, err);
}

Value integerDivide(bool mod, const Value& a, const Value& b, ErrorSink& err) {
    if (a.kind == Kind::Null || b.kind == Kind::Null)
        return Value::Null();
    // ToLong rounds half to even first. 4.6\1.5 becomes 5\2 = 2, 4.6\1.49 becomes 5\1 = 5, and
    // 5\0.4 becomes 5\0, which is Division by zero.
    int32_t x = 0, y = 0;
    bool wide = false;
    if (!ToLong(a, x, wide, err) || !ToLong(b, y, wide, err))
        return Value{};
    if (y == 0)
        return err.fail(errDivisionByZero, "Division by zero");
    // C++ truncates toward zero, so -7\2 is -3 and -7 Mod 3 is -1.
    const int64_t r = mod ? int64_t(x) % y : int64_t(x) / y;
    if (r > std::numeric_limits<int32_t>::max())
        return err.fail(errOverflow, "Overflow");
    return IntegerResult(r, wide);
}

Value power(const Value& a, const Value& b, ErrorSink& err) {
    if (a.kind == Kind::Null || b.kind == Kind::Null)
        return Value::Null();
    double x = 0, y = 0;
    if (!ToDouble(a, x, err) || !ToDouble(b, y, err))
        return Value{};
    // A zero base with a negative exponent is a division by zero, not an infinity.
    if (x == 0 && y < 0)
        return err.fail(errDivisionByZero, "Division by zero");
    const double r = std::pow(x, y);
    // A negative base with a fractional exponent gives NaN; (-8)^(1/3) reports error 5.
    if (std::isnan(r))
        return err.fail(errInvalidCall, "Invalid procedure call or argument");
    return DoubleResult(r, err);
}

Value concat(Value& a, Value& b) {
    // A single Null still joins as empty text; only two Nulls give Null.
    if (a.kind == Kind::Null && b.kind == Kind::Null)
        return Value::Null();
    // Appending in place keeps a long chain of "&" linear.
    std::string text = a.kind == Kind::String ? std::move(a.s) : ToText(a);
    text += b.kind == Kind::String ? b.s : ToText(b);
    return Value::String(std::move(text));
}

std::string_view booleanText(const Value& v) {
    return v.i ? "True" : "False";
}

// Booleans are -1 and 0, so with all bits set or clear the results stay Boolean-shaped. For
// example, Eqv is ~(x^y): True Eqv False gives ~(-1) = 0.
int32_t bits(Op op, int32_t x, int32_t y) {
    switch (op) {
    case Op::And:
        return x & y;
    case Op::Or:
        return x | y;
    case Op::Xor:
        return x ^ y;
    case Op::Eqv:
        return ~(x ^ y);
    default: // Imp
        return ~x | y;
    }
}

// Null is "unknown": the result is known only where the other side alone decides it.
Value logicalWithNull(Op op, const Value& a, const Value& b, ErrorSink& err) {
    // Xor and Eqv are always Null with a Null operand. And with 0 gives 0, Or with -1 gives -1,
    // and the two Imp cases that do not depend on the Null side are decided by the other side.
    const bool aNull = a.kind == Kind::Null;
    const Value& other = aNull ? b : a;
    if (other.kind == Kind::Null)
        return Value::Null();
    int32_t x = 0;
    // Empty beside Null still yields a Long, so Empty And Null gives Long 0.
    bool wide = other.kind == Kind::Empty;
    if (!ToLong(other, x, wide, err))
        return Value{};
    auto same = [&](int32_t r) {
        // A Boolean other side keeps the result Boolean; null and false gives False.
        return other.kind == Kind::Boolean ? Value::Boolean(r != 0) : IntegerResult(r, wide);
    };
    switch (op) {
    case Op::And:
        return x == 0 ? same(0) : Value::Null();
    case Op::Or:
        return x == -1 ? same(-1) : Value::Null();
    case Op::Imp:
        if (aNull) // Null Imp True
            return x == -1 ? same(-1) : Value::Null();
        return x == 0 ? same(-1) : Value::Null(); // False Imp Null
    default:
        return Value::Null();
    }
}

Value logical(Op op, const Value& a, const Value& b, ErrorSink& err) {
    // Two Booleans give a Boolean; every other case gives a number.
    if (a.kind == Kind::Boolean && b.kind == Kind::Boolean)
        return Value::Boolean(bits(op, a.i, b.i) != 0);
    if (a.kind == Kind::Null || b.kind == Kind::Null)
        return logicalWithNull(op, a, b, err);
    int32_t x = 0, y = 0;
    // Empty takes part as a Long 0.
    bool wide = a.kind == Kind::Empty || b.kind == Kind::Empty;
    if (!ToLong(a, x, wide, err) || !ToLong(b, y, wide, err))
        return Value{};
    // True And 3 gives Integer 3, and 2.5 Or 0 rounds to 2 and, being widened, gives Long 2.
    return IntegerResult(bits(op, x, y), wide);
}

} // namespace

[[noreturn]] void Raise(int32_t number, const char* description, const char* source, std::string_view name) {
    std::string text = description;
    if (!name.empty()) {
        text += ": '";
        text += name;
        text += '\'';
    }
    // The number is placed in the low bits under 0x800A0000, so Type mismatch (13) becomes
    // 0x800A000D.
    throw rtl::EOleException(std::move(text), static_cast<int32_t>(0x800A0000u | uint32_t(number)), source);
}

[[noreturn]] void RaiseSyntax(int32_t number, const char* description) {
    Raise(number, description, kCompileSource);
}

// Worked examples: 2.5 has floor 2 and diff 0.5, and 2 is even, so 2. 3.5 rounds to 4. -3.5 has
// floor -4, and fmod gives -0.0, which equals 0, so -4.
double RoundHalfEvenWhole(double x) {
    double f = std::floor(x);
    double diff = x - f;
    if (diff > 0.5)
        return f + 1;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}

std::optional<double> ParseNumberText(std::string_view s) {
    // Only spaces and tabs are trimmed, so " 5" and "5 " compare equal to 5.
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
    // An empty or sign-only text is not a number, which is why "" = 5 is a Type mismatch.
    if (s.empty())
        return std::nullopt;
    if (s.size() > 2 && s[0] == '&' && (rtl::ToLowerAscii(s[1]) == 'h' || rtl::ToLowerAscii(s[1]) == 'o')) {
        const unsigned base = rtl::ToLowerAscii(s[1]) == 'h' ? 16 : 8;
        uint64_t v = 0;
        // Digits are limited to 32 bits; more digits fail.
        if (!rtl::ParseUnsignedDigits(s.substr(2), base, 0xFFFFFFFFu, v))
            return std::nullopt;
        // A formula literal's widths: up to &HFFFF an Integer (&HFFFF is -1), beyond it a Long.
        double r = v <= 0xFFFF ? double(int16_t(uint16_t(v))) : double(int32_t(v));
        return negative ? -r : r;
    }
    // from_chars would take "inf" and "nan"; a number text starts with a digit or a point.
    if (!rtl::IsAsciiDigit(s.front()) && s.front() != '.')
        return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Trailing characters reject the text, so "5x" is not a number.
    if (ptr != s.data() + s.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return std::nullopt;
    if (ec != std::errc())
        return std::nullopt;
    return negative ? -v : v;
}

bool ToDoubleSlow(const Value& v, double& out, ErrorSink& err) {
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
        if (auto d = ParseNumberText(v.s)) {
            out = *d;
            return true;
        }
        err.fail(errTypeMismatch, "Type mismatch");
        return false;
    case Kind::Null:
        break;
    }
    // A Null operand reports error 94 rather than Type mismatch.
    err.fail(errInvalidUseOfNull, "Invalid use of Null");
    return false;
}

// wide is only ever set here, never cleared, so a caller that converts two operands through one
// flag gets a Long result when either operand needs one.
bool ToLong(const Value& v, int32_t& out, bool& wide, ErrorSink& err) {
    switch (v.kind) {
    case Kind::Empty:
        out = 0;
        return true;
    // Boolean and Integer leave wide untouched, so 7\2 stays Integer.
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
        if (!ToDouble(v, d, err))
            return false;
        d = RoundHalfEvenWhole(d);
        // Written as a negated range test so that a NaN also fails; 2147483648\1 reports Overflow.
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) {
            err.fail(errOverflow, "Overflow");
            return false;
        }
        out = int32_t(d);
        wide = true;
        return true;
    }
    }
}

Value Binary(Op op, Value& a, Value& b, ErrorSink& err) {
    // After suspend() the sink counts as failed, so a branch IFF discards is parsed but computes
    // nothing.
    if (err.failed())
        return Value{};
    switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
        return arithmetic(op, a, b, err);
    case Op::Div:
        return divide(a, b, err);
    case Op::IntDiv:
    case Op::Mod:
        return integerDivide(op == Op::Mod, a, b, err);
    case Op::Pow:
        return power(a, b, err);
    case Op::Concat:
        return concat(a, b);
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
    case Op::Is:
        return Compare(op, a, b, err);
    default:
        return logical(op, a, b, err);
    }
}

// Booleans compare as -1 and 0, so 0 > true holds.
std::optional<int> Order(const Value& a, const Value& b) {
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
        // A number is less than any text, so (1+0) < "0" is True.
        return as ? 1 : -1;
    }
    const double x = a.kind == Kind::Double ? a.d : a.i;
    const double y = b.kind == Kind::Double ? b.d : b.i;
    return x < y ? -1 : x > y ? 1 : 0;
}

Value Compare(Op op, const Value& a, const Value& b, ErrorSink& err, bool aLiteral, bool bLiteral) {
    if (err.failed())
        return Value{};
    // No value here is an object, so Is always reports error 424.
    if (op == Op::Is)
        return err.fail(errObjectRequired, "Object required");
    std::optional<int> c;
    if (a.kind == Kind::Null || b.kind == Kind::Null) {
        return Value::Null();
    } else if ((a.kind == Kind::String && b.kind == Kind::Boolean) ||
               (a.kind == Kind::Boolean && b.kind == Kind::String)) {
        // Text against a Boolean meets the Boolean's own text, byte by byte.
        const std::string_view x = a.kind == Kind::String ? std::string_view(a.s) : booleanText(a);
        const std::string_view y = b.kind == Kind::String ? std::string_view(b.s) : booleanText(b);
        // "True" = True holds and "true" = True does not; no text can fail.
        c = x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
    } else if ((a.kind == Kind::String && bLiteral) || (aLiteral && b.kind == Kind::String)) {
        // Text against a number written in the formula is read as a number, and must be one.
        double x = 0, y = 0;
        // Only this branch can fail: "abc" = 5 reports Type mismatch, while "abc" > Abs(-1) goes
        // to Order.
        if (!ToDouble(a, x, err) || !ToDouble(b, y, err))
            return Value{};
        c = x < y ? -1 : x > y ? 1 : 0;
    } else {
        c = Order(a, b);
    }
    switch (op) {
    case Op::Eq:
        // c always holds a value here, because Null returned above and every other branch sets it.
        return Value::Boolean(*c == 0);
    case Op::Ne:
        return Value::Boolean(*c != 0);
    case Op::Lt:
        return Value::Boolean(*c < 0);
    case Op::Gt:
        return Value::Boolean(*c > 0);
    case Op::Le:
        return Value::Boolean(*c <= 0);
    default:
        return Value::Boolean(*c >= 0);
    }
}

Value Negate(Value& v, ErrorSink& err) {
    if (err.failed())
        return Value{};
    switch (v.kind) {
    case Kind::Null:
        return v;
    case Kind::Empty:
        // -empty gives Integer 0.
        return Value::Integer(0);
    case Kind::Boolean:
    case Kind::Integer:
        // -(-32768) widens to Long 32768, and -True gives Integer 1.
        return IntegerResult(-int64_t(v.i), false);
    case Kind::Long:
        // -(-2147483647-1) leaves the Long range and becomes Double 2147483648.
        return IntegerResult(-int64_t(v.i), true);
    case Kind::Double:
        return Value::Double(-v.d);
    case Kind::String: {
        double d = 0;
        if (!ToDouble(v, d, err))
            return Value{};
        // Text is negated as a Double even when it spells a whole number.
        return Value::Double(-d);
    }
    }
    return Value{};
}

Value Not(const Value& v, ErrorSink& err) {
    if (err.failed())
        return Value{};
    switch (v.kind) {
    case Kind::Null:
        return Value::Null();
    case Kind::Boolean:
        return Value::Boolean(v.i == 0);
    case Kind::Empty:
        // Not Empty gives Long -1, as the Windows cases expect.
        return Value::Long(-1);
    case Kind::Integer:
        // The complement is kept to 16 bits: Not 5 gives -6 and Not 0 gives -1.
        return Value::Integer(int16_t(~v.i));
    default: {
        int32_t x = 0;
        bool wide = false;
        if (!ToLong(v, x, wide, err))
            return Value{};
        // Not 1.5 rounds to 2 and gives Long -3.
        return Value::Long(~x);
    }
    }
}

} // namespace detail
} // namespace script
