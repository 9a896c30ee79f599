#pragma once
// The platform's text helpers over 8-bit GBK text. Positions are 1-based and count bytes.

#include "RtlTypes.h"

#include <cstdint>
#include <string_view>

namespace rtl {

// Position of the first occurrence of sub in s (plain byte search), 0 when there is none or sub is empty.
int32_t Pos(const AnsiString& sub, const AnsiString& s);
// As Pos, starting at byte position `offset`; 0 when offset is below 1 or beyond the text.
int32_t PosEx(const AnsiString& sub, const AnsiString& s, int32_t offset = 1);
// Up to count bytes from position index; an index below 1 counts as 1, nothing past the end.
AnsiString Copy(const AnsiString& s, int32_t index, int32_t count);
// Removes up to count bytes from position index; does nothing for an index outside the text.
void Delete(AnsiString& s, int32_t index, int32_t count);
// Inserts sub before position index (clamped to 1..length+1).
void Insert(const AnsiString& sub, AnsiString& s, int32_t index);

// Remove bytes up to and including ' ' (control characters and blanks) from either or both ends.
AnsiString Trim(const AnsiString& s);
AnsiString TrimLeft(const AnsiString& s);
AnsiString TrimRight(const AnsiString& s);

// ASCII-only case mapping; every other byte (GBK characters included) stands unchanged.
AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
// Compare folding only A-Z/a-z; CompareText returns <0, 0 or >0 by bytes after folding to upper case.
bool SameText(const AnsiString& a, const AnsiString& b);
int CompareText(const AnsiString& a, const AnsiString& b);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };

// Replaces the first or (rfReplaceAll) every occurrence of oldPattern, left to right. The search goes on
// behind each replaced occurrence in the original text, an occurrence begins only at the start of a GBK
// character, rfIgnoreCase folds only A-Z/a-z, and an empty pattern replaces nothing.
AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern, const AnsiString& newPattern,
                         unsigned flags);

} // namespace rtl
