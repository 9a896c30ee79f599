#include "GbkText.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>
#include <vector>

namespace rtl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// iconv descriptors keep shift state and are not safe to share between threads, so every thread owns one
// descriptor per direction, reset before each use.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert between CP936 and UTF-32LE");
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t get() {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

iconv_t decoder() {
    thread_local Converter c("UTF-32LE", "CP936");
    return c.get();
}

iconv_t encoder() {
    thread_local Converter c("CP936", "UTF-32LE");
    return c.get();
}

bool isTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// The double-byte codes glibc's CP936 leaves out but code page 936 maps, in order, onto the private-use
// area from U+E000: the three user-defined areas, then every other unassigned code in code order.
constexpr char32_t kPuaFirst = 0xE000;
constexpr size_t kPuaCount = 2149;

struct CodeRange {
    uint16_t first;
    uint16_t last;
};

// Within a range only codes with a valid trail byte count; the areas' bounds keep them to rows A1-FE
// or 40-A0 as code page 936 does.
constexpr CodeRange kPuaRanges[] = {
    // user-defined areas, row by row: AAA1-AFFE, F8A1-FEFE, A140-A7A0
    {0xAAA1, 0xAFFE},
    {0xF8A1, 0xFEFE},
    {0xA140, 0xA7A0},
    // unassigned codes
    {0xA2AB, 0xA2B0},
    {0xA2E3, 0xA2E4},
    {0xA2EF, 0xA2F0},
    {0xA2FD, 0xA2FE},
    {0xA4F4, 0xA4FE},
    {0xA5F7, 0xA5FE},
    {0xA6B9, 0xA6C0},
    {0xA6D9, 0xA6DF},
    {0xA6EC, 0xA6ED},
    {0xA6F3, 0xA6F3},
    {0xA6F6, 0xA6FE},
    {0xA7C2, 0xA7D0},
    {0xA7F2, 0xA7FE},
    {0xA896, 0xA8A0},
    {0xA8BC, 0xA8BC},
    {0xA8BF, 0xA8BF},
    {0xA8C1, 0xA8C4},
    {0xA8EA, 0xA8FE},
    {0xA958, 0xA958},
    {0xA95B, 0xA95B},
    {0xA95D, 0xA95F},
    {0xA989, 0xA995},
    {0xA997, 0xA9A3},
    {0xA9F0, 0xA9FE},
    {0xD7FA, 0xD7FE},
    {0xFE50, 0xFEA0},
};

struct PuaTable {
    std::array<uint16_t, kPuaCount> gbk{};        // by private-use offset
    std::array<uint16_t, 0x8000> offsetPlusOne{}; // by code - 0x8000; 0 where glibc maps the code
};

const PuaTable& puaTable() {
    static const PuaTable table = [] {
        PuaTable t;
        size_t next = 0;
        for (const CodeRange& r : kPuaRanges) {
            // The user-defined areas span rows: within each row only their own trail bytes belong.
            const unsigned lowTrail = r.first & 0xFF;
            const unsigned highTrail = r.last & 0xFF;
            for (unsigned lead = r.first >> 8; lead <= (r.last >> 8u); ++lead)
                for (unsigned trail = lowTrail; trail <= highTrail; ++trail) {
                    if (!isTrailByte(static_cast<unsigned char>(trail)) || next >= kPuaCount)
                        continue;
                    const auto code = static_cast<uint16_t>(lead << 8 | trail);
                    t.gbk[next] = code;
                    t.offsetPlusOne[code - 0x8000u] = static_cast<uint16_t>(++next);
                }
        }
        return t;
    }();
    return table;
}

// The private-use character of a two-byte code glibc rejects, or 0 when code page 936 has none either.
char32_t puaFromGbk(unsigned lead, unsigned trail) {
    const unsigned code = lead << 8 | trail;
    if (code < 0x8000)
        return 0;
    const uint16_t at = puaTable().offsetPlusOne[code - 0x8000];
    return at == 0 ? 0 : kPuaFirst + (at - 1u);
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

char32_t readUtf32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<char32_t>(u[0]) | static_cast<char32_t>(u[1]) << 8 |
           static_cast<char32_t>(u[2]) << 16 | static_cast<char32_t>(u[3]) << 24;
}

// Decodes GBK into code points. A byte sequence glibc rejects becomes one U+FFFD: a lead byte with a
// possible trail byte counts as one (unassigned) character, anything else as one byte.
template <typename Sink> void decodeGbk(std::string_view gbk, Sink&& emit) {
    iconv_t cd = decoder();
    char out[4 * 256];
    size_t i = 0;
    while (i < gbk.size()) {
        // ASCII is identical in both; skip iconv for it.
        auto b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            emit(static_cast<char32_t>(b));
            ++i;
            continue;
        }
        char* in = const_cast<char*>(gbk.data() + i);
        size_t inLeft = gbk.size() - i;
        char* o = out;
        size_t outLeft = sizeof out;
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        int err = r == static_cast<size_t>(-1) ? errno : 0;
        for (const char* p = out; p < o; p += 4)
            emit(readUtf32(p));
        i = gbk.size() - inLeft;
        if (err == E2BIG || err == 0)
            continue;
        // EILSEQ or EINVAL (a lead byte cut off at the end): a private-use character where code page 936
        // has one, else one replacement character.
        auto lead = static_cast<unsigned char>(gbk[i]);
        if (IsLeadByte(lead) && i + 1 < gbk.size() && isTrailByte(static_cast<unsigned char>(gbk[i + 1]))) {
            const char32_t pua = puaFromGbk(lead, static_cast<unsigned char>(gbk[i + 1]));
            emit(pua != 0 ? pua : kReplacement);
            i += 2;
        } else {
            emit(kReplacement);
            i += 1;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// Encodes code points as GBK; anything GBK has no form for becomes '?'.
AnsiString encodeGbk(const std::u32string& cps) {
    AnsiString result;
    result.reserve(cps.size() * 2);
    iconv_t cd = encoder();
    char out[2 * 256 + 16];
    std::string in32;
    size_t i = 0;
    while (i < cps.size()) {
        char32_t c = cps[i];
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Collect a run of non-ASCII code points and convert it in one call.
        size_t end = i;
        while (end < cps.size() && cps[end] >= 0x80 && end - i < 256)
            ++end;
        in32.clear();
        for (size_t k = i; k < end; ++k) {
            char32_t v = cps[k];
            in32.push_back(static_cast<char>(v & 0xFF));
            in32.push_back(static_cast<char>((v >> 8) & 0xFF));
            in32.push_back(static_cast<char>((v >> 16) & 0xFF));
            in32.push_back(static_cast<char>((v >> 24) & 0xFF));
        }
        char* inp = in32.data();
        size_t inLeft = in32.size();
        while (inLeft > 0) {
            char* o = out;
            size_t outLeft = sizeof out;
            size_t r = iconv(cd, &inp, &inLeft, &o, &outLeft);
            int err = r == static_cast<size_t>(-1) ? errno : 0;
            result.append(out, static_cast<size_t>(o - out));
            if (err == EILSEQ || err == EINVAL) {
                const char32_t c = readUtf32(inp);
                if (c >= kPuaFirst && c < kPuaFirst + kPuaCount) {
                    const uint16_t code = puaTable().gbk[c - kPuaFirst];
                    result.push_back(static_cast<char>(code >> 8));
                    result.push_back(static_cast<char>(code & 0xFF));
                } else {
                    result.push_back('?');
                }
                inp += 4;
                inLeft -= 4;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            } else if (err != 0 && err != E2BIG) {
                // Should not happen; never loop forever.
                result.append(inLeft / 4, '?');
                break;
            }
        }
        i = end;
    }
    return result;
}

// UTF-8 -> code points; every byte that does not belong to a well-formed sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t len = DecodeUtf8Sequence(s, i, cp);
        if (len > 0) {
            out.push_back(cp);
            i += len;
        } else {
            out.push_back(kReplacement);
            ++i;
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16(WideString& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

} // namespace

AnsiString Utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8))
        return AnsiString(utf8);
    return encodeGbk(decodeUtf8(utf8));
}

std::string GbkToUtf8(std::string_view gbk) {
    if (isAscii(gbk))
        return std::string(gbk);
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    decodeGbk(gbk, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

WideString GbkToWide(std::string_view gbk) {
    WideString out;
    out.reserve(gbk.size());
    decodeGbk(gbk, [&](char32_t c) { appendUtf16(out, c); });
    return out;
}

namespace {
std::u32string decodeUtf16(std::u16string_view w) {
    std::u32string cps;
    cps.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        char16_t u = w[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cps.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (w[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            cps.push_back(kReplacement);
        } else {
            cps.push_back(u);
        }
    }
    return cps;
}
} // namespace

AnsiString WideToGbk(std::u16string_view w) {
    return encodeGbk(decodeUtf16(w));
}

WideString Utf8ToWide(std::string_view utf8) {
    WideString out;
    out.reserve(utf8.size());
    for (char32_t c : decodeUtf8(utf8))
        appendUtf16(out, c);
    return out;
}

std::string WideToUtf8(std::u16string_view w) {
    std::string out;
    out.reserve(w.size() * 3);
    for (char32_t c : decodeUtf16(w))
        appendUtf8(out, c);
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    appendUtf8(out, c);
}

size_t DecodeUtf8Sequence(std::string_view s, size_t i, char32_t& cp) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool IsValidUtf8(std::string_view s) {
    char32_t cp = 0;
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t len = DecodeUtf8Sequence(s, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

bool IsGbkFileName(std::string_view utf8Name) {
    if (utf8Name.find('\\') != std::string_view::npos || !IsValidUtf8(utf8Name))
        return false;
    return GbkToUtf8(Utf8ToGbk(utf8Name)) == utf8Name;
}

bool IsCharStart(std::string_view s, size_t offset) {
    size_t i = 0;
    while (i < offset && i < s.size())
        i += IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    return i == offset;
}

size_t GbkFind(std::string_view s, std::string_view pattern, size_t from) {
    if (pattern.empty() || pattern.size() > s.size())
        return std::string_view::npos;
    const size_t last = s.size() - pattern.size();
    size_t i = 0;
    while (i <= last) {
        if (i >= from && s.compare(i, pattern.size(), pattern) == 0)
            return i;
        i += IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    }
    return std::string_view::npos;
}

} // namespace rtl
