/*
 * Turns bytes into hex text and back, pairing digits in order and skipping or stopping at
 * non-digits as asked.
 */
#include "rtl/HexText.h"

namespace rtl {

std::string HexEncode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        AppendHexByte(out, static_cast<unsigned char>(c));
    return out;
}

size_t AppendHexDecoded(std::string& out, std::string_view hex, HexNonDigit nonDigit) {
    size_t read = 0;
    int high = -1;
    for (size_t i = 0; i < hex.size(); ++i) {
        const int value = HexDigitValue(hex[i]);
        if (value < 0) {
            if (nonDigit == HexNonDigit::Stop)
                return read;
            continue;
        }
        if (high < 0) {
            high = value;
            continue;
        }
        out += static_cast<char>(high * 16 + value);
        high = -1;
        // read lands just past the last full pair, so a lone trailing digit is dropped: with Skip,
        // "4g1" appends 0x41 and returns 3.
        read = i + 1;
    }
    return read;
}

} // namespace rtl
