#pragma once
// UTF-8 and UTF-16 without a detour through GBK, for wide fields and text parameters.

#include "RtlTypes.h"

#include <string>
#include <string_view>

namespace remote {

// Invalid sequences become U+FFFD.
rtl::WideString Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

} // namespace remote
