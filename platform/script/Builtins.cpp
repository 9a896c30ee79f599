/*
 * Implements the expression engine's built-in functions and the lookup that finds them by name.
 * kBuiltins maps each case-insensitive name to an Fn code and an argument range, plus a
 * one-argument function for the simple cases. max, min, iff and round have no such function: the
 * parser handles them itself, using Round, ToNumericArgument, Extreme and Truth as it reads their
 * arguments. Every function reports faults through ErrorSink and then returns Empty or the sink's
 * result.
 */
#include "script/Builtins.h"

#include "rtl/CharClass.h"
#include "script/ExpressionEngine.h"
#include "script/Tokens.h"

#include <cmath>

namespace script::detail {

namespace {

Value absolute(const Value& v, ErrorSink& err) {
    switch (v.kind) {
    case Kind::Null:
        return Value::Null();
    case Kind::Empty:
        return Value::Integer(0);
    case Kind::Boolean:
    case Kind::Integer:
        // Widening to int64_t before std::abs avoids overflow when the stored value is the most
        // negative int32_t. A Boolean True (-1) comes out as 1.
        return IntegerResult(std::abs(int64_t(v.i)), false);
    case Kind::Long:
        return IntegerResult(std::abs(int64_t(v.i)), true);
    // Double and String arrive here. Text must convert to a number, otherwise the conversion's
    // fault stands and Empty is returned.
    default: {
        double d = 0;
        if (!ToDouble(v, d, err))
            return Value{};
        return Value::Double(std::fabs(d));
    }
    }
}

// Int rounds toward minus infinity, Fix toward zero; whole numbers keep their subtype.
template <bool Floor> Value wholePart(const Value& v, ErrorSink& err) {
    switch (v.kind) {
    case Kind::Null:
        return Value::Null();
    case Kind::Empty:
        return Value::Integer(0);
    case Kind::Boolean:
        // A Boolean becomes an Integer with the same value, so True gives -1.
        return Value::Integer(int16_t(v.i));
    case Kind::Integer:
    case Kind::Long:
        return v;
    default: {
        double d = 0;
        if (!ToDouble(v, d, err))
            return Value{};
        return Value::Double(Floor ? std::floor(d) : std::trunc(d));
    }
    }
}

Value sign(const Value& v, ErrorSink& err) {
    if (v.kind == Kind::Null)
        return err.fail(errInvalidUseOfNull, "Invalid use of Null");
    double d = 0;
    if (!ToDouble(v, d, err))
        return Value{};
    // Only the sign of the converted number counts: 3.7 gives 1, -0.2 gives -1, 0 gives 0, always
    // as an Integer.
    return Value::Integer(int16_t(d > 0 ? 1 : d < 0 ? -1 : 0));
}

Value squareRoot(const Value& v, ErrorSink& err) {
    if (v.kind == Kind::Null)
        return err.fail(errInvalidUseOfNull, "Invalid use of Null");
    double d = 0;
    if (!ToDouble(v, d, err))
        return Value{};
    // Negative input is refused as an invalid argument rather than yielding NaN.
    if (d < 0)
        return err.fail(errInvalidCall, "Invalid procedure call or argument");
    return Value::Double(std::sqrt(d));
}

// sqr and sqrt share one function. Entries with nullptr apply are computed in Parser::call; round
// takes one or two arguments, and max and min take one or more.
constexpr Builtin kBuiltins[] = {
    {"abs", Fn::Abs, 1, 1, absolute},
    {"int", Fn::Int, 1, 1, wholePart<true>},
    {"fix", Fn::Fix, 1, 1, wholePart<false>},
    {"sqr", Fn::Sqr, 1, 1, squareRoot},
    {"sgn", Fn::Sgn, 1, 1, sign},
    {"sqrt", Fn::Sqrt, 1, 1, squareRoot},
    {"max", Fn::Max, 1, kAnyCount, nullptr},
    {"min", Fn::Min, 1, kAnyCount, nullptr},
    {"iff", Fn::Iff, 3, 3, nullptr},
    {"round", Fn::Round, 1, 2, nullptr},
};

} // namespace

const Builtin* FindBuiltin(std::string_view name) {
    // Linear, case-insensitive scan, so "ABS" and "Abs" both find the abs entry.
    for (const Builtin& b : kBuiltins)
        if (rtl::EqualsNoCaseAscii(name, b.name))
            return &b;
    return nullptr;
}

Value Round(const Value& v, const Value* digitsArg, ErrorSink& err) {
    int32_t digits = 0;
    // The digit count is checked before the value, so a Null or negative count fails even when the
    // value is Null.
    if (digitsArg) {
        bool wide = false;
        if (digitsArg->kind == Kind::Null)
            return err.fail(errInvalidUseOfNull, "Invalid use of Null");
        if (!ToLong(*digitsArg, digits, wide, err))
            return Value{};
        if (digits < 0)
            return err.fail(errInvalidCall, "Invalid procedure call or argument");
    }
    switch (v.kind) {
    case Kind::Null:
        return Value::Null();
    case Kind::Empty:
        return Value::Integer(0);
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Long:
        // Whole-number subtypes are already rounded and keep their subtype.
        return v;
    default: {
        double d = 0;
        if (!ToDouble(v, d, err))
            return Value{};
        if (digits == 0)
            return Value::Double(RoundHalfEvenWhole(d));
        // More than 15 decimals returns the value unchanged. Otherwise, for Round(1.2345, 2), the
        // scale is 100, 123.45 is rounded to a whole number, and the result is divided by 100.
        if (digits > 15)
            return Value::Double(d);
        const double scale = std::pow(10.0, digits);
        const double scaled = d * scale;
        // Scaling a very large value by the power of ten can overflow to infinity; the unscaled
        // value is returned then.
        if (!std::isfinite(scaled))
            return Value::Double(d);
        return Value::Double(RoundHalfEvenWhole(scaled) / scale);
    }
    }
}

void ToNumericArgument(Value& v, ErrorSink& err) {
    if (v.kind == Kind::String) {
        double d = 0;
        // A text that is not a number becomes Empty, with the conversion's fault recorded in err.
        v = ToDouble(v, d, err) ? Value::Double(d) : Value{};
    } else if (v.kind == Kind::Empty) {
        v = Value::Integer(0);
    }
}

Value Extreme(bool max, Value& best, Value& candidate, ErrorSink& err) {
    // After an earlier fault the fold stops and yields Empty.
    if (err.failed())
        return Value{};
    // Once best is Null it stays Null for every later candidate.
    if (best.kind == Kind::Null || candidate.kind == Kind::Null)
        return Value::Null();
    const int c = *Order(candidate, best);
    // On a tie (c == 0) the best so far is kept.
    return (max ? c > 0 : c < 0) ? std::move(candidate) : std::move(best);
}

std::optional<bool> Truth(const Value& condition, ErrorSink& err) {
    switch (condition.kind) {
    case Kind::Null:
        err.fail(errInvalidUseOfNull, "Invalid use of Null");
        return std::nullopt;
    case Kind::String:
        if (rtl::EqualsNoCaseAscii(condition.s, "true"))
            return true;
        if (rtl::EqualsNoCaseAscii(condition.s, "false"))
            return false;
        // Any other text is treated as a number, so "1" is true and "0" is false.
        [[fallthrough]];
    default: {
        double d = 0;
        if (!ToDouble(condition, d, err))
            return std::nullopt;
        return d != 0;
    }
    }
}

} // namespace script::detail
