#pragma once
// Unit uComFun: the common routines the host calls all day. Texts are GBK (rtl::AnsiString).
// Each family lives in its own source file; this header is the unit's whole interface.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"
#include "rtl/Streams.h"
#include "rtl/TStringList.h"
#include "rtl/Variant.h"

#include <cstdint>
#include <memory>

namespace uComFun {

using rtl::AnsiString;

// ---- Text splitting and replacement (uComFunText.cpp) -------------------------------------------

// Cuts S at every Sep (GBK-aware; an empty Sep never matches). The caller owns the list.
QUORL_API std::unique_ptr<rtl::TStringList> SplitA(AnsiString S, AnsiString Sep);
// Cuts Term at every byte equal to Separator (plain byte search) into Terms, which is emptied first.
QUORL_API void SeparateTerms(AnsiString Term, char Separator, rtl::TStringList& Terms);
// Replaces OldText by NewText until OldText no longer occurs.
QUORL_API AnsiString Replace(AnsiString S, AnsiString OldText, AnsiString NewText);
// Position of the N-th occurrence of SubStr in S, or 0. Overlapping occurrences count.
QUORL_API int32_t PosPlus(AnsiString SubStr, AnsiString S, int32_t N);
// S repeated Times times. rtl::EOutOfMemory, before anything is allocated, when the result would pass 256
// MiB.
QUORL_API AnsiString Repl(AnsiString S, int32_t Times);

// ---- Formulas (uComFunFormula.cpp) --------------------------------------------------------------

// Substitutes the parameters (name=value entries cut at "," and "/", longest names first, the first 20
// used) and the dimension letters (W and X: Dim1, D and Y: Dim2, H and Z: Dim3) into Formula, each as a
// bracketed value, and evaluates the result with ExpCalc. Null, Empty and the empty text give the integer
// 0; otherwise the result is a text variant. Evaluation errors reach the caller as rtl::EOleException;
// parameters that would blow the text up past a megabyte raise rtl::EOutOfMemory.
QUORL_API rtl::Variant GS(const rtl::Variant& Formula, double Dim1, double Dim2, double Dim3,
                          AnsiString Params);
// The expression GS hands to ExpCalc for a formula text, for showing and checking what is evaluated.
QUORL_API AnsiString GSExpression(AnsiString Formula, double Dim1, double Dim2, double Dim3,
                                  AnsiString Params);
// Expr with the parameters (name=value entries cut at ",") substituted: names matched exactly, values
// lower-cased, no brackets. rtl::EOutOfMemory when the text would grow by more than a megabyte.
QUORL_API AnsiString NGS2(AnsiString Params, AnsiString Expr);
// Evaluates a VBScript expression and returns its value as text ("564", "0.25", "True").
QUORL_API AnsiString ExpCalc(AnsiString Expr);
// Evaluates arithmetic written with blanks behind the operators, such as "( 1 + 2 ) * 3". An operand that
// is no number raises rtl::EConvertError, a division by zero rtl::EZeroDivide.
QUORL_API AnsiString Calculate(AnsiString Expr);

// ---- Amounts in capital numerals (uComFunMoney.cpp) ---------------------------------------------

// The amount to the jiao, every digit with its unit (zeros included), "负" in front of a debt.
// rtl::EConvertError from 10^12 yuan up.
QUORL_API rtl::WideString syRmb(double Amount);
// The absolute amount to the fen with zeros collapsed and group markers, closed by "整".
// rtl::EConvertError from 10^12 yuan up.
QUORL_API AnsiString QtyToChar(double Amount);

// ---- Values, rounding, dates, streams, UTF-8 files (uComFunValue.cpp) ----------------------------

// A copy of TrueValue when Cond holds, else of FalseValue.
QUORL_API rtl::Variant IIF(bool Cond, rtl::Variant TrueValue, rtl::Variant FalseValue);
// Empty and Null read as 0; anything else through the variant conversion (its errors reach the caller).
QUORL_API double VarToFloat(rtl::Variant V);
// VarToFloat rounded half to even.
QUORL_API int64_t VarToInt(rtl::Variant V);
// VarToFloat in the general number format; Empty and Null give "0".
QUORL_API AnsiString Float2Str(rtl::Variant V);
// Every ',' removed, then read as a number; the empty text is 0.
QUORL_API double Str2Float(AnsiString S);
// VarToFloat rounded half away from zero to Digits decimals (none for Digits <= 0). More than
// kRoundPlusMaxDigits raises rtl::EConvertError, as the platform's number pattern allows no more.
inline constexpr int32_t kRoundPlusMaxDigits = 222;
QUORL_API double RoundPlus(rtl::Variant V, int32_t Digits);
// Days of the month; rtl::EConvertError for a month outside 1..12.
QUORL_API int32_t DayofMonth(int32_t AYear, int32_t AMonth);
// First and last day of D's month, at midnight.
QUORL_API rtl::TDateTime BOFM(rtl::TDateTime D);
QUORL_API rtl::TDateTime EOFM(rtl::TDateTime D);
QUORL_API int32_t Year(rtl::TDateTime D);
QUORL_API int32_t Month(rtl::TDateTime D);
QUORL_API int32_t Day(rtl::TDateTime D);
// The whole data block of a one-dimensional array of plain values (element count x element size),
// positioned at its end; no stream when V holds no such array.
QUORL_API std::unique_ptr<rtl::TMemoryStream> OleVariantToMemoryStream(rtl::Variant V);
// Writes BOM + UTF-8 of Text, replacing FileName only once the new content is safely on disk. A failure
// leaves the old file as it was, is shown in an "Error" message box and gives false.
QUORL_API bool SaveUTF8File(AnsiString Text, AnsiString FileName);
// The file's text as GBK; a leading BOM is dropped, invalid UTF-8 and characters outside GBK become "?".
// rtl::EFOpenError when the file cannot be read.
QUORL_API AnsiString LoadUTF8File(AnsiString FileName);

// Types the host declares its own data with; the package itself does not use them.
// A hardware hole: its name, then plain values.
struct QUORL_API pHoleWJ {
    AnsiString Name;
    double X = 0;
    double Y = 0;
    double Z = 0;
    double Diameter = 0;
    double Depth = 0;
    int32_t Face = 0;
};
// A component class of the host's with one text of its own.
class QUORL_API TMyClass {
public:
    virtual ~TMyClass() = default;
    AnsiString Str;
};

} // namespace uComFun
