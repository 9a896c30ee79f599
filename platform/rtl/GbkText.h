#pragma once
// The GBK (code page 936) codec and character-aware searching in GBK text.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <string>
#include <string_view>

namespace rtl {

// True for a byte that begins a two-byte GBK character (0x81..0xFE).
inline bool IsLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

// Conversions. Characters that GBK cannot hold become '?'; bytes that are not valid input become U+FFFD
// (in GBK output U+FFFD itself has no form, so it becomes '?'). The user-defined areas and the codes GBK
// leaves unassigned map both ways to U+E000..U+E864, in the order code page 936 gives them.
QUORL_API AnsiString Utf8ToGbk(std::string_view utf8);
QUORL_API std::string GbkToUtf8(std::string_view gbk);
// GbkToUtf8 appended to out, for a caller that converts many texts into one buffer.
QUORL_API void AppendGbkAsUtf8(std::string& out, std::string_view gbk);
QUORL_API WideString GbkToWide(std::string_view gbk);
QUORL_API AnsiString WideToGbk(std::u16string_view w);

// A name in the system's spelling (UTF-8) as 8-bit text and as UTF-16, from one encoding: false when GBK
// cannot spell it exactly (invalid UTF-8, a character GBK lacks, or one whose GBK form reads back as
// another), and gbk and wide are then unspecified. For folder listings, which need both forms of every name.
QUORL_API bool Utf8ToGbkExact(std::string_view utf8, AnsiString& gbk, WideString& wide);

// UTF-8 and UTF-16 directly, without a detour through GBK. Bytes that are not valid UTF-8 and unpaired
// surrogates become U+FFFD.
QUORL_API WideString Utf8ToWide(std::string_view utf8);
QUORL_API std::string WideToUtf8(std::u16string_view w);
// The well-formed UTF-8 sequence at byte i of s (i < s.size()): its code point, and its length in
// `length`. Length 0 when the bytes there are not one: a stray or cut sequence, an overlong form, a
// surrogate or a value past U+10FFFF. The one UTF-8 test every reader of the system uses.
QUORL_API char32_t DecodeUtf8At(std::string_view s, size_t i, size_t& length);
// True when every byte of s belongs to a well-formed sequence.
QUORL_API bool IsValidUtf8(std::string_view s);
// Appends the UTF-8 form of one code point.
QUORL_API void AppendUtf8(std::string& out, char32_t c);

// First occurrence of pattern at or after byte offset `from` that begins at the start of a character;
// std::string::npos when there is none (an empty pattern is never found).
QUORL_API size_t GbkFind(std::string_view s, std::string_view pattern, size_t from = 0);

// True when the byte at `offset` begins a character, walking the text from its start.
QUORL_API bool IsCharStart(std::string_view s, size_t offset);

} // namespace rtl
