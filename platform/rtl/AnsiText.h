#pragma once
// The platform's text helpers over 8-bit GBK text. Positions are 1-based and count bytes.

#include "rtl/RtlTypes.h"

#include <cstdint>
#include <string>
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

// A pattern of StringReplace's rule, prepared once for many searches: with folding, the bytes that are
// one-byte letters in the pattern's own walk compare in either case, the bytes of its double-byte
// characters exactly.
class ReplacePattern {
public:
    ReplacePattern(std::string_view text, bool ignoreCase);

    size_t size() const { return m_folded.size(); }

    // The first occurrence at or after `from` that begins a character, walking from `from` as from the
    // start of a character; npos when there is none (an empty pattern is never found). `ascii` says that
    // s holds no byte above 0x7F, so that every byte begins a character and many bytes are looked at a step.
    size_t Find(std::string_view s, size_t from, bool ascii) const;

private:
    bool matchesAt(std::string_view s, size_t i) const;

    std::string m_folded; // upper case where folded
    std::string m_mask;   // per byte: what of the text's byte is compared (0xDF folds an ASCII letter)
};

// Replaces the first or (rfReplaceAll) every occurrence of oldPattern, left to right. The search goes on
// behind each replaced occurrence in the original text, an occurrence begins only at the start of a GBK
// character, rfIgnoreCase folds only A-Z/a-z, and an empty pattern replaces nothing.
AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern, const AnsiString& newPattern,
                         unsigned flags);

} // namespace rtl
