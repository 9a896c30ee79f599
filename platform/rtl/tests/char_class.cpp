// The byte-level rules every layer shares: ASCII classes and folding, and the hexadecimal codec.
#include "rtl/CharClass.h"
#include "rtl/HexText.h"

#include <gtest/gtest.h>

#include <string>

using namespace rtl;

TEST(CharClass, EveryByteFoldsOnlyWhenItIsAnAsciiLetter) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool upper = b >= 'A' && b <= 'Z', lower = b >= 'a' && b <= 'z';
        SCOPED_TRACE(b);
        EXPECT_EQ(IsAsciiUpper(c), upper);
        EXPECT_EQ(IsAsciiLower(c), lower);
        EXPECT_EQ(IsAsciiLetter(c), upper || lower);
        EXPECT_EQ(ToUpperAscii(c), lower ? static_cast<char>(b - 32) : c);
        EXPECT_EQ(ToLowerAscii(c), upper ? static_cast<char>(b + 32) : c);
        EXPECT_EQ(IsAscii(std::string(1, c)), b < 0x80);
    }
}

TEST(CharClass, TextsCompareWithOnlyAsciiLettersFolded) {
    const struct {
        std::string_view s, other;
        bool equal, startsWith;
    } cases[] = {
        {"Font.Size", "font.size", true, true},
        {"Font.Size", "FONT.", false, true},
        {"Font", "Font.Size", false, false},
        {"", "", true, true},
        {"abc", "", false, true},
        {"[x]", "{X}", false, false},           // '[' and '{' differ by the case bit but are no letters
        {"\xC4\xD6", "\xE4\xF6", false, false}, // nor are bytes above 0x7F
        {"AM/PM", "am/pm", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " / " + std::string(c.other));
        EXPECT_EQ(EqualsNoCaseAscii(c.s, c.other), c.equal);
        EXPECT_EQ(StartsWithNoCaseAscii(c.s, c.other), c.startsWith);
    }
}

TEST(CharClass, AsciiTextsHaveNoByteAbove7F) {
    EXPECT_TRUE(IsAscii(""));
    EXPECT_TRUE(IsAscii(std::string("a\0b\x7F", 4)));
    EXPECT_FALSE(IsAscii("abc\x80"));
    EXPECT_FALSE(IsAscii("\xD6\xD0"));
    EXPECT_FALSE(IsAscii(std::string(1000, 'a') + "\xFF"));
}

TEST(HexText, DigitsBothWays) {
    for (unsigned v = 0; v < 16; ++v) {
        const char digit = UpperHexDigit(v);
        EXPECT_EQ(HexDigitValue(digit), int(v));
        EXPECT_EQ(HexDigitValue(ToLowerAscii(digit)), int(v));
        EXPECT_EQ(UpperHexDigit(v + 16), digit); // only the low four bits count
    }
    for (char c : std::string_view("gG/:@`\x80\xC1 "))
        EXPECT_EQ(HexDigitValue(c), -1) << c;
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string hex = HexEncode(all);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 6), "FDFEFF");
    std::string back;
    EXPECT_EQ(AppendHexDecoded(back, hex, HexNonDigit::Stop), hex.size());
    EXPECT_EQ(back, all);
}

TEST(HexText, DecodingStopsOrSkipsAtBytesThatAreNoDigits) {
    const struct {
        std::string_view hex;
        HexNonDigit nonDigit;
        std::string_view bytes;
        size_t read;
    } cases[] = {
        {"", HexNonDigit::Stop, "", 0},
        {"4142", HexNonDigit::Stop, "AB", 4},
        {"4a6B", HexNonDigit::Stop, "Jk", 4},
        {"414", HexNonDigit::Stop, "A", 2},    // an odd digit at the end is not read
        {"41G2", HexNonDigit::Stop, "A", 2},   // stops at the start of the pair
        {"4142x", HexNonDigit::Stop, "AB", 4}, // a non-digit in the high place
        {"41 42", HexNonDigit::Stop, "A", 2},
        {"41\r\n42", HexNonDigit::Skip, "AB", 6}, // line breaks pass
        {"4 1", HexNonDigit::Skip, "A", 3},       // even inside a pair
        {"41x", HexNonDigit::Skip, "A", 2},
        {"zz", HexNonDigit::Skip, "", 0},
        {"414", HexNonDigit::Skip, "A", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hex));
        std::string out = "=";
        EXPECT_EQ(AppendHexDecoded(out, c.hex, c.nonDigit), c.read);
        EXPECT_EQ(out, "=" + std::string(c.bytes)); // appended behind what was there
    }
}
