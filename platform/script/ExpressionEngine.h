#pragma once
// A VBScript-compatible expression evaluator. Each call parses and evaluates one text in a single pass and
// keeps nothing afterwards, so any number of threads may evaluate at once.
//
// Beyond VBScript's own operators and the functions Abs, Int, Fix, Round, Sqr and Sgn it knows the names
// the formula routines write: sqrt, max and MIN (any number of arguments) and IFF(condition, a, b), which
// evaluates only the branch it returns (the other is still read for its syntax).
// Names are case-insensitive. A name it does not define is an error, never an implicit Empty variable.
//
// Errors raise rtl::EOleException with the engine's description, the code 0x800A0000 + error number, and
// the source "VBScript compilation error" (the text is malformed; reported before anything is evaluated)
// or "VBScript runtime error".

#include "rtl/Variant.h"
#include "script/ScriptValue.h"

#include <string_view>

namespace script {

// Error numbers the engine raises.
enum ErrorNumber : int32_t {
    errInvalidCall = 5,
    errOverflow = 6,
    errDivisionByZero = 11,
    errTypeMismatch = 13,
    errOutOfStack = 28,
    errInvalidUseOfNull = 94,
    errObjectRequired = 424,
    errWrongArgumentCount = 450,
    errVariableUndefined = 500,
    errSyntax = 1002,
    errExpectedRParen = 1006,
    errExpectedEndOfStatement = 1025,
    errInvalidNumber = 1031,
    errInvalidCharacter = 1032,
    errUnterminatedString = 1033,
};

// Brackets, signs, Not and calls nested deeper than this raise "Out of stack space".
inline constexpr int MaxNesting = 200;

// Evaluates Expr (GBK text) and returns the engine's value with its VBScript subtype.
Value Evaluate(std::string_view expr);

// Evaluates Expr and hands the value over as the platform's variant, as the script host does: Integer as
// Smallint, Long as Integer, Double, Boolean, text as OleStr, Empty and Null as themselves.
rtl::Variant Eval(std::string_view expr);
rtl::Variant ToVariant(Value v);

// Text of a value as VBScript's own conversion writes it (the "&" operator): numbers with up to 15
// significant digits and exponents such as "1E+20", Booleans "True"/"False", Empty and Null "".
std::string ToText(const Value& v);

} // namespace script
