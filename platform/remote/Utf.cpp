/*
 * Converts text between UTF-8 bytes and UTF-16 code units, one code point at a time. Input that
 * cannot be converted becomes U+FFFD instead of raising an error, and neither function keeps any
 * state.
 */
#include "Utf.h"

namespace remote {

rtl::WideString Utf8ToUtf16(std::string_view s) {
    rtl::WideString out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += char16_t(c);
            ++i;
            continue;
        }
        int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // A continuation byte or a C0/C1 lead yields one U+FFFD, and so does a sequence that runs
        // past the end. Either way the loop moves on by a single byte, so a cut E4 B8 at the end
        // gives two U+FFFD.
        if (len == 0 || i + std::size_t(len) > s.size()) {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte, and each continuation byte adds six more. For
        // example, E5 8D 8E builds 0x5, then 0x14D, then 0x534E.
        uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((t & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = cp << 6 | (t & 0x3F);
        }
        // Overlong three- and four-byte forms, surrogate code points and values above U+10FFFF are
        // treated like a broken continuation byte.
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok) {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        // Above U+FFFF the value becomes a surrogate pair. For example, U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += std::size_t(len);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view w) {
    std::string out;
    out.reserve(w.size() * 3);
    for (std::size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = w[i];
        // A high surrogate combines only with a low one that directly follows it. Any other
        // surrogate is written as U+FFFD, which takes three bytes.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace remote
