#pragma once
// VBScript's operations on values: coercion, arithmetic, comparison and the bit operators, as pure
// functions. A run-time fault does not throw: it goes to the caller's ErrorSink, which keeps the first
// one, and the operation gives Empty, so that parsing can go on and report a later syntax error first,
// as a compiled script would.

#include "script/ExpressionEngine.h"
#include "script/ScriptValue.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace script::detail {

inline constexpr const char* kCompileSource = "VBScript compilation error";
inline constexpr const char* kRuntimeSource = "VBScript runtime error";

// Throws the engine's error; a name is added to the description as ": 'name'".
[[noreturn]] void Raise(int32_t number, const char* description, const char* source,
                        std::string_view name = {});
[[noreturn]] void RaiseSyntax(int32_t number, const char* description);

class ErrorSink {
public:
    struct Error {
        int32_t number = 0;
        const char* description = "";
        std::string name;
    };

    // Keeps the first fault and gives the Empty an operation returns after it.
    Value fail(int32_t number, const char* description, std::string_view name = {}) {
        if (!m_error)
            m_error = Error{number, description, std::string(name)};
        return Value{};
    }
    // After a fault operations only pass Empty along.
    bool failed() const { return m_error.has_value(); }
    // Throws the kept fault, if there is one.
    void raiseIfFailed() const {
        if (m_error)
            Raise(m_error->number, m_error->description, kRuntimeSource, m_error->name);
    }

    // A part whose value is thrown away (the branch IFF does not take) is still parsed, but its faults
    // do not count and its operations skip their work. suspend() hands back what resume() restores.
    std::optional<Error> suspend() {
        std::optional<Error> saved = std::move(m_error);
        m_error = Error{};
        return saved;
    }
    void resume(std::optional<Error> saved) { m_error = std::move(saved); }

private:
    std::optional<Error> m_error;
};

enum class Op : uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Is,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
};

inline bool IsComparison(Op op) {
    return op >= Op::Eq && op <= Op::Is;
}

// Half to even, to a whole number of any size as a double: the formula language's rounding before
// integer operations and in Round. (rtl::RoundHalfEven is the platform's Round, which yields an Int64 and
// raises outside its range.)
double RoundHalfEvenWhole(double x);

// Text to number for a String operand: blanks around, a sign, digits with an optional fraction and
// exponent, or a &H / &O literal. Nothing when the text is not a number.
std::optional<double> ParseNumberText(std::string_view s);

// Number of a numeric or String operand; Empty is 0. False after a fault.
bool ToDoubleSlow(const Value& v, double& out, ErrorSink& err);
inline bool ToDouble(const Value& v, double& out, ErrorSink& err) {
    if (v.kind == Kind::Double) {
        out = v.d;
        return true;
    }
    if (v.kind == Kind::Integer || v.kind == Kind::Long) {
        out = v.i;
        return true;
    }
    return ToDoubleSlow(v, out, err);
}

// Whole number for \, Mod and the bit operators: halves to even, within the Long range. wide is set when
// the result must be a Long.
bool ToLong(const Value& v, int32_t& out, bool& wide, ErrorSink& err);

// The smallest of Integer (unless wide), Long and Double that holds r.
inline Value IntegerResult(int64_t r, bool wide) {
    if (!wide && r >= -32768 && r <= 32767)
        return Value::Integer(int16_t(r));
    if (r >= INT32_MIN && r <= INT32_MAX)
        return Value::Long(int32_t(r));
    return Value::Double(double(r));
}

// A Double, or Overflow when it is not finite.
inline Value DoubleResult(double r, ErrorSink& err) {
    if (!std::isfinite(r))
        return err.fail(errOverflow, "Overflow");
    return Value::Double(r);
}

// Every binary operator but the comparisons. The operands may be moved from.
Value Binary(Op op, Value& a, Value& b, ErrorSink& err);

// The comparisons and Is. A side marked literal is a number written in the formula (in brackets or not):
// text compared with it is read as a number, where text against any other number is the greater.
Value Compare(Op op, const Value& a, const Value& b, ErrorSink& err, bool aLiteral = false,
              bool bLiteral = false);

// Order of two values, or nothing when Null takes part. Numbers (Empty as 0, Booleans as -1/0) compare
// by value, texts byte by byte; a number is less than any text, Empty against a text is "".
std::optional<int> Order(const Value& a, const Value& b);

// Unary minus and Not.
Value Negate(Value& v, ErrorSink& err);
Value Not(const Value& v, ErrorSink& err);

} // namespace script::detail
