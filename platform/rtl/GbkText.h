#pragma once
// The GBK (code page 936) codec and character-aware searching in GBK text.

#include "RtlTypes.h"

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
AnsiString Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
WideString GbkToWide(std::string_view gbk);
AnsiString WideToGbk(std::u16string_view w);

// UTF-8 and UTF-16 directly, without a detour through GBK. Bytes that are not valid UTF-8 and unpaired
// surrogates become U+FFFD.
WideString Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view w);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t c);
// Length of the well-formed UTF-8 sequence at s[i] (1 for ASCII) with its code point in `cp`; 0 when the
// bytes there are not one (overlong forms, surrogates and code points past U+10FFFF are not).
size_t DecodeUtf8Sequence(std::string_view s, size_t i, char32_t& cp);
bool IsValidUtf8(std::string_view s);

// True when a native (UTF-8) file name can be handed to the file layer as GBK and comes back as the same
// file: every character has a GBK form and no '\' is part of a name (the file layer reads it as a folder
// separator).
bool IsGbkFileName(std::string_view utf8Name);

// First occurrence of pattern at or after byte offset `from` that begins at the start of a character;
// std::string::npos when there is none (an empty pattern is never found).
size_t GbkFind(std::string_view s, std::string_view pattern, size_t from = 0);

// True when the byte at `offset` begins a character, walking the text from its start.
bool IsCharStart(std::string_view s, size_t offset);

} // namespace rtl
