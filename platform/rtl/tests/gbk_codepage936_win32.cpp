// Our GBK table against Windows' own code page 936: every two-byte code and every byte from 0x80 decode
// alike, and every character encodes alike, the private-use completion included. One difference is ours
// by choice: code page 936 writes U+F8F5 as the lone byte 0xFF (Windows also reads it back); we keep 0xFF
// invalid (U+FFFD) and U+F8F5 without a GBK form, as GBK itself has them.
#include "rtl/GbkText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

using namespace rtl;

namespace {

// What code page 936 makes of the bytes, or an empty text when it rejects them.
std::u16string systemDecode(const std::string& gbk) {
    wchar_t out[8];
    const int n =
        ::MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), out, 8);
    return n <= 0 ? std::u16string() : std::u16string(out, out + n);
}

std::string systemEncode(char16_t c) {
    const wchar_t in = static_cast<wchar_t>(c);
    char out[8];
    BOOL defaulted = FALSE;
    const int n = ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &in, 1, out, 8, nullptr, &defaulted);
    return n <= 0 || defaulted ? std::string("?") : std::string(out, static_cast<size_t>(n));
}

// The known difference, in the form the tests below print it.
const char* const kOurChoice[] = {"00FF ours U+FFFD system U+F8F5", "U+F8F5 ours \"?\" system \"\\xFF\""};

bool isOurChoice(const std::string& difference) {
    for (const char* known : kOurChoice)
        if (difference == known)
            return true;
    return false;
}

std::string hex(unsigned v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X", v);
    return buffer;
}

} // namespace

TEST(GbkCodePage936, EveryCodeDecodesAsWindowsDoes) {
    std::vector<std::string> differ;
    size_t compared = 0;
    auto check = [&](const std::string& gbk, unsigned code) {
        const std::u16string theirs = systemDecode(gbk);
        if (theirs.empty())
            return; // the system has no character for it either; ours is U+FFFD or private use
        ++compared;
        const std::u16string ours = GbkToWide(gbk);
        if (ours != theirs)
            differ.push_back(hex(code) + " ours U+" + hex(ours.empty() ? 0 : ours[0]) + " system U+" +
                             hex(theirs[0]));
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b)
        check(std::string(1, static_cast<char>(b)), b);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F)
                check({static_cast<char>(lead), static_cast<char>(trail)}, lead << 8 | trail);
    for (const std::string& d : differ)
        std::printf("differs: %s%s\n", d.c_str(), isOurChoice(d) ? " (our choice)" : "");
    std::erase_if(differ, isOurChoice);
    std::printf("%zu codes compared with the system's code page 936, %zu differ\n", compared, differ.size());
    EXPECT_TRUE(differ.empty());
    EXPECT_GE(compared, 126u * 190u - 2149u);
}

TEST(GbkCodePage936, EveryCharacterEncodesAsWindowsDoes) {
    std::vector<std::string> differ;
    for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const auto u = static_cast<char16_t>(c);
        const std::string ours = WideToGbk(std::u16string_view(&u, 1));
        const std::string theirs = systemEncode(u);
        if (ours != theirs)
            differ.push_back("U+" + hex(c) + " ours " + testing::PrintToString(ours) + " system " +
                             testing::PrintToString(theirs));
    }
    for (const std::string& d : differ)
        std::printf("differs: %s%s\n", d.c_str(), isOurChoice(d) ? " (our choice)" : "");
    std::erase_if(differ, isOurChoice);
    std::printf("%zu characters encode differently\n", differ.size());
    EXPECT_TRUE(differ.empty());
}
