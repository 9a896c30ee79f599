#pragma once
// Bytes as hexadecimal text, two digits a byte: the one codec of the cipher's texts and keys and of the
// pictures and blobs in label files. Callers differ only in what a byte that is not a digit means to them.

#include "rtl/CharClass.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

inline void AppendHexByte(std::string& out, unsigned char byte) {
    const char digits[2] = {UpperHexDigit(byte >> 4), UpperHexDigit(byte)};
    out.append(digits, 2);
}

// Every byte as two upper-case digits.
std::string HexEncode(std::string_view bytes);

// What a byte that is not a hexadecimal digit does to the reading.
enum class HexNonDigit {
    Stop, // ends it: the caller learns where
    Skip, // is passed over as if it were not there (line breaks inside long values)
};

// Appends to out the byte of each pair of digits (either case) of hex, in order. Returns the position just
// past the last pair read: hex.size() when every byte was read; with Stop, otherwise, the start of the
// first pair that is not two digits (an odd digit at the end included).
size_t AppendHexDecoded(std::string& out, std::string_view hex, HexNonDigit nonDigit);

} // namespace rtl
