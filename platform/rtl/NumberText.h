#pragma once
// Numbers as text and back, with the platform's exact rules: the general format with 15 significant
// digits, the strict text-to-number readers and decimal patterns that round on the exact stored value.

#include "rtl/RtlTypes.h"

#include <concepts>
#include <cstdint>
#include <string_view>

namespace rtl {

// General format, 15 significant digits: fixed notation for magnitudes from 0.00001 below 1E15,
// otherwise "1E20", "1E-6", "1.5E-7". NaN/infinities give "NAN", "INF", "-INF".
AnsiString FloatToStr(double value);
AnsiString FloatToStr(long double value);
template <std::integral T> AnsiString FloatToStr(T value) {
    return FloatToStr(static_cast<long double>(value));
}

// Blanks (spaces) around, optional sign, digits, optional "." fraction, optional exponent; nothing else.
// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(const AnsiString& text);
long double StrToFloatExtended(const AnsiString& text);
bool TryStrToFloat(const AnsiString& text, double& value);
bool TryStrToFloat(const AnsiString& text, long double& value);
double StrToFloatDef(const AnsiString& text, double def);

// Leading blanks, optional sign, decimal digits or hex after "$", "0x", "x". Hex wraps into the signed
// range ("$FFFFFFFF" is -1). Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const AnsiString& text);
int64_t StrToInt64(const AnsiString& text);
bool TryStrToInt(const AnsiString& text, int32_t& value);
bool TryStrToInt64(const AnsiString& text, int64_t& value);
int32_t StrToIntDef(const AnsiString& text, int32_t def);
int64_t StrToInt64Def(const AnsiString& text, int64_t def);

// Unsigned digits of `base` (8, 10 or 16; hex digits in either case) and nothing else, at most `max`. The
// one digit loop under the integer texts here, the automation layer's &H / &O numbers and the formula
// language's &H / &O literals, whose prefixes, signs and widths differ.
bool ParseUnsignedDigits(std::string_view digits, unsigned base, uint64_t max, uint64_t& value);

AnsiString IntToStr(int64_t value);
// Upper-case hex, at least `digits` wide; a negative value shows its 64-bit two's complement.
AnsiString IntToHex(int64_t value, int digits);

// Decimal pattern ("0", "0.0", "0.000", "#", "#,##0.00", up to three ';' sections, quoted literals,
// "E+"/"E-" scientific). Rounds half away from zero on the exact binary value passed, so an
// extended-precision value is never squeezed through double first.
AnsiString FormatFloat(const AnsiString& pattern, long double value);
AnsiString FormatFloat(const AnsiString& pattern, double value);
template <std::integral T> AnsiString FormatFloat(const AnsiString& pattern, T value) {
    return FormatFloat(pattern, static_cast<long double>(value));
}

// The platform's Round: halves to even. Raises EMathError outside the Int64 range (and for NaN).
int64_t RoundHalfEven(long double value);
// Toward zero; EMathError outside the Int64 range.
int64_t Trunc(long double value);

} // namespace rtl
