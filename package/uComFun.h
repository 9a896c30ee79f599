#pragma once
// Unit uComFun: the common routines the host calls all day. Texts are GBK (rtl::AnsiString).
// Each family lives in its own source file; this header is the unit's whole interface.

#include "RtlTypes.h"
#include "TStringList.h"

#include <cstdint>
#include <memory>

namespace uComFun {

using rtl::AnsiString;

// ---- Text splitting and replacement (uComFunText.cpp) -------------------------------------------

// Cuts S at every Sep (GBK-aware; an empty Sep never matches). The caller owns the list.
std::unique_ptr<rtl::TStringList> SplitA(AnsiString S, AnsiString Sep);
// Cuts Term at every byte equal to Separator (plain byte search) into Terms, which is emptied first.
void SeparateTerms(AnsiString Term, char Separator, rtl::TStringList& Terms);
// Replaces OldText by NewText until OldText no longer occurs.
AnsiString Replace(AnsiString S, AnsiString OldText, AnsiString NewText);
// Position of the N-th occurrence of SubStr in S, or 0.
int32_t PosPlus(AnsiString SubStr, AnsiString S, int32_t N);
// S repeated Times times.
AnsiString Repl(AnsiString S, int32_t Times);

// ---- Formulas (uComFunFormula.cpp) --------------------------------------------------------------

// ---- Amounts in capital numerals (uComFunMoney.cpp) ---------------------------------------------

// ---- Values, rounding, dates, streams, UTF-8 files (uComFunValue.cpp) ----------------------------

} // namespace uComFun
