#pragma once
// The functions an expression may call: VBScript's Abs, Int, Fix, Round, Sqr and Sgn, and the names the
// formula routines write (sqrt, max, MIN, IFF).

#include "script/ValueOps.h"

#include <cstdint>
#include <string_view>

namespace script::detail {

enum class Fn : uint8_t { Abs, Int, Fix, Round, Sqr, Sgn, Sqrt, Max, Min, Iff };

inline constexpr int kAnyCount = 0xFF;

struct Builtin {
    std::string_view name; // lower case; calls match it in any case
    Fn fn;
    uint8_t minArgs;
    uint8_t maxArgs; // kAnyCount: no upper bound
    // The function of one argument, where it is one.
    Value (*apply)(const Value& v, ErrorSink& err);
};

// The function a name calls, or nullptr.
const Builtin* FindBuiltin(std::string_view name);

// Round(v) and Round(v, digits).
Value Round(const Value& v, const Value* digits, ErrorSink& err);

// An argument of max or MIN as a number: a number text becomes a Double, Empty the Integer 0.
void ToNumericArgument(Value& v, ErrorSink& err);

// The greater (max) or smaller of the best so far and a candidate; Null wins.
Value Extreme(bool max, Value& best, Value& candidate, ErrorSink& err);

// Truth of IFF's condition: numbers other than 0 and the texts "True"/"False" in any case. Nothing after
// a fault.
std::optional<bool> Truth(const Value& condition, ErrorSink& err);

} // namespace script::detail
