#include "rtl/Files.h"
#include "rtl/GbkText.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {

struct CodecCase {
    const char* name;
    std::string gbk;
    std::string utf8;
};

const CodecCase kValidText[] = {
    {"empty", "", ""},
    {"ascii with controls and NUL", std::string("a\tb\r\n\0z", 7), std::string("a\tb\r\n\0z", 7)},
    {"two characters", "\xD6\xD0\xCE\xC4", "中文"},
    {"mixed",
     "A\xD6\xD0"
     "b",
     "A中b"},
    {"middle dot", "\xA1\xA4", "\u00B7"},
    {"0x80 is the euro sign", "\x80", "\u20AC"},
    {"trail byte equal to backslash", "\x95\x5C", "昞"},
    {"trail byte equal to A", "\x81\x41", "丄"},
    {"full-width comma", "\xA3\xAC", "，"},
};

} // namespace

TEST(GbkCodec, ValidTextConvertsBothWaysThroughUtf8AndUtf16) {
    for (const auto& c : kValidText) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
        // Appended behind text already there, which stays as it was.
        std::string appended = "前";
        AppendGbkAsUtf8(appended, c.gbk);
        EXPECT_EQ(appended, "前" + c.utf8);
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
        WideString w = GbkToWide(c.gbk);
        EXPECT_EQ(WideToGbk(w), c.gbk);
    }
    EXPECT_EQ(GbkToWide("\xD6\xD0"
                        "1"),
              u"\u4E2D1");
}

TEST(GbkCodec, InvalidGbkBytesBecomeReplacementCharacters) {
    const struct {
        std::string gbk;
        std::string utf8;
    } cases[] = {
        {"\xFF", "\uFFFD"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xD6", "\uFFFD"},         // lead byte cut off at the end
        {"\xD6 x", "\uFFFD x"},     // a blank is no trail byte: only the lead byte is lost
        {"\xD6\x7F", "\uFFFD\x7F"}, // neither is 0x7F
        {"\xAA\xA1"
         "z",
         "\uE000"
         "z"}, // user-defined area: a private-use character
        {"\xD6\xD0\xFF\xCE\xC4", "中\uFFFD文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.gbk));
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
        std::string appended = "a";
        AppendGbkAsUtf8(appended, c.gbk);
        EXPECT_EQ(appended, "a" + c.utf8);
    }
    EXPECT_EQ(GbkToWide("\xFF\xD6\xD0"), u"\uFFFD\u4E2D");
}

// Every two-byte code has a character, as in code page 936: what glibc leaves out (the user-defined areas and
// the unassigned codes) lands in the private-use area, in code order, and comes back.
TEST(GbkCodec, EveryDoubleByteCodeSurvivesTheRoundTrip) {
    const struct {
        unsigned gbk;
        char16_t pua;
    } anchors[] = {
        {0xAAA1, 0xE000}, {0xAFFE, 0xE233}, {0xF8A1, 0xE234}, {0xFEFE, 0xE4C5}, {0xA140, 0xE4C6},
        {0xA1A0, 0xE525}, {0xA240, 0xE526}, {0xA7A0, 0xE765}, {0xA2AB, 0xE766}, {0xA2E3, 0xE76C},
        {0xA6D9, 0xE78D}, {0xA896, 0xE7BC}, {0xA9FE, 0xE80F}, {0xD7FA, 0xE810}, {0xFE50, 0xE815},
        {0xFE80, 0xE844}, {0xFEA0, 0xE864},
    };
    for (const auto& a : anchors) {
        SCOPED_TRACE(testing::Message() << std::hex << a.gbk);
        const std::string gbk{static_cast<char>(a.gbk >> 8), static_cast<char>(a.gbk & 0xFF)};
        EXPECT_EQ(GbkToWide(gbk), std::u16string(1, a.pua));
        EXPECT_EQ(WideToGbk(std::u16string(1, a.pua)), gbk);
    }
    // All of them, inside text and through both routes; the private-use ones are counted.
    std::string all;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) {
                all.push_back(static_cast<char>(lead));
                all.push_back(static_cast<char>(trail));
                all.push_back('|');
            }
    const std::string utf8 = GbkToUtf8(all);
    EXPECT_EQ(utf8.find("\uFFFD"), std::string::npos);
    EXPECT_EQ(Utf8ToGbk(utf8), all);
    const std::u16string wide = GbkToWide(all);
    EXPECT_EQ(WideToGbk(wide), all);
    size_t pua = 0;
    for (char16_t c : wide)
        pua += c >= 0xE000 && c <= 0xF8FF;
    EXPECT_EQ(pua, 2149u);
    // Past the mapped block the private-use area has no GBK form.
    EXPECT_EQ(Utf8ToGbk("\uE865\uF8FF"), "??");
}

TEST(GbkCodec, UnmappableAndInvalidInputBecomesQuestionMark) {
    const struct {
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"😀", "?"},             // outside the BMP: one '?'
        {"\uD55C\uAE00", "??"}, // Hangul has no GBK form
        {"a\xC3"
         "b",
         "a?b"},                 // truncated UTF-8 sequence
        {"\xED\xA0\x80", "???"}, // encoded surrogate is not UTF-8
        {"\xC0\xAF", "??"},      // overlong form
        {"\uFFFD", "?"},
        {"中😀文", "\xD6\xD0?\xCE\xC4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    }
    EXPECT_EQ(WideToGbk(u"\U0001F600"), "?");
    EXPECT_EQ(WideToGbk(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b"); // lone surrogate
    EXPECT_EQ(WideToGbk(std::u16string(1, char16_t(0xDC00))), "?");
}

TEST(GbkCodec, LongTextCrossesConversionChunks) {
    std::string utf8;
    std::string gbk;
    for (int i = 0; i < 3000; ++i) {
        utf8 += i % 7 == 0 ? "x" : "中";
        gbk += i % 7 == 0 ? "x" : "\xD6\xD0";
    }
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(WideToGbk(GbkToWide(gbk)), gbk);
}

// UTF-8 and UTF-16 meet directly: characters beyond the basic plane and GBK's missing ones survive, damage
// becomes U+FFFD one unit at a time.
TEST(Utf, Utf8AndUtf16ConvertDirectly) {
    const std::string text = "封边 \xF0\xA0\x80\x80 \xE2\x82\xAC";
    EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
    EXPECT_EQ(Utf8ToWide("\xF0\xA0\x80\x80"), (WideString{0xD840, 0xDC00}));
    struct Case {
        std::string utf8;
        WideString wide;
    } bad[] = {
        {"a\xE5\xB0", {u'a', 0xFFFD, 0xFFFD}},      // cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},             // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}}, // a surrogate written as UTF-8
        {"\xFF", {0xFFFD}},
    };
    for (const auto& c : bad)
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(WideToUtf8(WideString{u'x', 0xD800, u'y', 0xDC00}), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(Utf, WholeTextCheckAndFileNamesGbkCanSpell) {
    EXPECT_TRUE(IsValidUtf8("标签 label"));
    EXPECT_FALSE(IsValidUtf8("\xCB\xCE\xCC\xE5")); // GBK bytes
    // Every three bytes after a three-byte lead (overlong forms and surrogates included), whole and cut
    // short, judged as the decoder judges them.
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead)
        for (unsigned pair = 0; pair <= 0xFFFF; ++pair) {
            const std::string bytes{char(lead), char(pair >> 8), char(pair & 0xFF), 'a'};
            for (const std::string_view s : {std::string_view(bytes), std::string_view(bytes).substr(0, 2)}) {
                size_t length = 0;
                DecodeUtf8At(s, 0, length);
                const bool valid = length == 3 && IsValidUtf8(s.substr(3));
                ASSERT_EQ(IsValidUtf8(s), valid) << std::hex << lead << ' ' << pair << ' ' << s.size();
            }
        }
    struct Case {
        const char* name;
        bool spelled;
    } names[] = {
        {"/tmp/标签/订单.fp3", true},
        {"/tmp/a\\b.fp3", false},             // the file layer would read a folder separator
        {"/tmp/\xF0\x9F\x98\x80.fp3", false}, // no GBK form
        {"/tmp/\xCB\xCE.fp3", false},         // not UTF-8 at all
        {"/tmp/\xEE\x80\x80.fp3", true},      // a user-defined code GBK carries
    };
    for (const auto& c : names)
        EXPECT_EQ(IsGbkFileName(c.name), c.spelled) << c.name;
}

TEST(GbkCodec, LeadByteRange) {
    EXPECT_FALSE(IsLeadByte(0x00));
    EXPECT_FALSE(IsLeadByte(0x7F));
    EXPECT_FALSE(IsLeadByte(0x80));
    EXPECT_TRUE(IsLeadByte(0x81));
    EXPECT_TRUE(IsLeadByte(0xFE));
    EXPECT_FALSE(IsLeadByte(0xFF));
}

TEST(GbkFind, MatchesOnlyAtTheStartOfACharacter) {
    const std::string zhong = "\xD6\xD0"; // 中
    const std::string bing = "\x95\x5C";  // 昞, trail byte '\'
    const struct {
        const char* name;
        std::string s;
        std::string pattern;
        size_t from;
        size_t expected;
    } cases[] = {
        {"plain", "abcabc", "bc", 0, 1},
        {"from skips earlier", "abcabc", "bc", 2, 4},
        {"not found", "abc", "x", 0, std::string::npos},
        {"empty pattern", "abc", "", 0, std::string::npos},
        {"pattern longer than text", "ab", "abc", 0, std::string::npos},
        {"trail byte is not a backslash", bing + "x", "\\", 0, std::string::npos},
        {"real backslash after the character", bing + "\\", "\\", 0, 2},
        {"pattern straddling two characters", zhong + zhong, "\xD0\xD6", 0, std::string::npos},
        {"whole character", "a" + zhong + zhong, zhong, 2, 3},
        {"from inside a character", zhong + "A", "A", 1, 2},
        {"trail byte equal to A",
         "\x81"
         "AA",
         "A", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GbkFind(c.s, c.pattern, c.from), c.expected);
    }
}

TEST(GbkFind, CharacterStarts) {
    const std::string s = "a\xD6\xD0"
                          "b";
    EXPECT_TRUE(IsCharStart(s, 0));
    EXPECT_TRUE(IsCharStart(s, 1));
    EXPECT_FALSE(IsCharStart(s, 2));
    EXPECT_TRUE(IsCharStart(s, 3));
    EXPECT_TRUE(IsCharStart(s, 4));
}

TEST(GbkCodec, ExactNamesGiveBothFormsAndOthersAreRefused) {
    struct Case {
        const char* what;
        std::string utf8;
        bool exact;
        std::string gbk;
        std::u16string wide;
    };
    const Case cases[] = {
        {"ascii", "Oak12.JPG", true, "Oak12.JPG", u"Oak12.JPG"},
        {"ascii shorter than what the texts held", "a", true, "a", u"a"},
        {"chinese shorter than what the texts held", "木", true, "\xC4\xBE", u"木"},
        {"chinese", "橡木12", true,
         "\xCF\xF0\xC4\xBE"
         "12",
         u"橡木12"},
        {"euro sign, byte 80 in code page 936", "€", true, "\x80", u"€"},
        {"trail byte 5C", "淺色", true, "\x9C\x5C\xC9\xAB", u"淺色"},
        {"no GBK form", "橡😀", false, "", u""},
        {"hangul", "한", false, "", u""},
        {"invalid UTF-8", "\xC3(", false, "", u""},
        {"cut-off sequence", "木\xE6\xA9", false, "", u""},
        {"replacement character itself", "\xEF\xBF\xBD", false, "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiString gbk = "old";
        WideString wide = u"old";
        ASSERT_EQ(Utf8ToGbkExact(c.utf8, gbk, wide), c.exact);
        if (!c.exact)
            continue;
        EXPECT_EQ(gbk, c.gbk);
        EXPECT_EQ(wide, c.wide);
        EXPECT_EQ(GbkToUtf8(gbk), c.utf8);
    }
}

// An exact name is one whose GBK form reads back as the name itself. Checked for every character with and
// without ASCII around it, against the conversions that define it, since a listing trusts the answer for
// every name it keeps or leaves out.
TEST(GbkCodec, ExactSpellingIsTheRoundTripForEveryCharacter) {
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string one;
        AppendUtf8(one, c);
        for (const std::string& utf8 : {one, "a" + one + "\\" + one}) {
            const AnsiString expectedGbk = Utf8ToGbk(utf8);
            const bool exact = GbkToUtf8(expectedGbk) == utf8;
            AnsiString gbk;
            WideString wide;
            ASSERT_EQ(Utf8ToGbkExact(utf8, gbk, wide), exact) << std::hex << uint32_t(c);
            if (!exact)
                continue;
            ASSERT_EQ(gbk, expectedGbk) << std::hex << uint32_t(c);
            ASSERT_EQ(wide, GbkToWide(gbk)) << std::hex << uint32_t(c);
        }
    }
}

TEST(Utf, OneSequenceAtATime) {
    const struct {
        std::string bytes;
        char32_t cp;
        size_t length; // 0: not a well-formed sequence
    } cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9", U'é', 2},
        {"木", U'木', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xC0\xAF", 0, 0},         // overlong '/'
        {"\xE0\x80\xAF", 0, 0},     // overlong, three bytes
        {"\xED\xA0\x80", 0, 0},     // a surrogate
        {"\xF4\x90\x80\x80", 0, 0}, // past U+10FFFF
        {"\xE6\x9C", 0, 0},         // cut short
        {"\x80", 0, 0},             // a stray continuation byte
        {"\xE6"
         "A\x9C",
         0, 0}, // interrupted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        size_t length = 99;
        const char32_t cp = DecodeUtf8At(c.bytes, 0, length);
        EXPECT_EQ(length, c.length);
        if (c.length) {
            EXPECT_EQ(cp, c.cp);
        }
    }
}
