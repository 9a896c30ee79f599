/*
 * Table-driven checks of StringReplace. They cover the rfReplaceAll and rfIgnoreCase flags, empty
 * text and patterns, and where scanning resumes after each replacement. They also check that
 * matches count only at GBK character starts, so trail bytes never match a single-byte pattern.
 * Further tests run Chinese text through the GBK codec and replace many occurrences in a long
 * input.
 */
#include "rtl/AnsiText.h"
#include "rtl/GbkText.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {

// One row of the table: text, pattern, replacement, flag bits and expected result; name goes to
// SCOPED_TRACE so a failure tells which row broke.
struct ReplaceCase {
    const char* name;
    std::string s;
    std::string oldPattern;
    std::string newPattern;
    unsigned flags;
    std::string expected;
};

const std::string kZhong = "\xD6\xD0"; // 中
const std::string kBing = "\x95\x5C";  // 昞, trail byte '\'
const std::string kYi = "\x81\x61";    // 乤, trail byte 'a'
const std::string kShang = "\x81\x41"; // 丄, trail byte 'A'

// Worked row "search resumes": in "aaa" the match at 0 takes two bytes, and scanning resumes at 2,
// where only "a" is left, so the result is "ba". In the "straddling" row the pattern bytes span
// the boundary between two equal characters: a plain byte search would find them, but a search at
// character starts must not.
const ReplaceCase kCases[] = {
    {"first only", "aXbXc", "X", "-", 0, "a-bXc"},
    {"all", "aXbXc", "X", "-", rfReplaceAll, "a-b-c"},
    {"no match", "abc", "x", "-", rfReplaceAll, "abc"},
    {"empty pattern replaces nothing", "abc", "", "-", rfReplaceAll, "abc"},
    {"empty text", "", "a", "b", rfReplaceAll, ""},
    {"replace by nothing", "a--b--", "--", "", rfReplaceAll, "ab"},
    {"whole text", "abc", "abc", "x", 0, "x"},
    {"inserted text is not searched again", "aa", "a", "aa", rfReplaceAll, "aaaa"},
    {"search resumes behind the occurrence", "aaa", "aa", "b", rfReplaceAll, "ba"},
    {"new text completing a match is left", "W-W", "W", "(W)", rfReplaceAll, "(W)-(W)"},
    {"case matters without the flag", "Ab aB", "ab", "x", rfReplaceAll, "Ab aB"},
    {"ignore case", "Ab aB ab", "AB", "x", rfReplaceAll | rfIgnoreCase, "x x x"},
    {"ignore case first only", "Ab aB", "ab", "x", rfIgnoreCase, "x aB"},
    {"keywords in any case", "a and b AnD c", "AND", "&", rfReplaceAll | rfIgnoreCase, "a & b & c"},
    {"trail byte backslash is no match", kBing + "\\", "\\", "/", rfReplaceAll, kBing + "/"},
    {"trail byte letter is no match", kYi + "a", "A", "#", rfReplaceAll | rfIgnoreCase, kYi + "#"},
    {"straddling two characters", kZhong + kZhong, "\xD0\xD6", "x", rfReplaceAll, kZhong + kZhong},
    {"double-byte pattern", "1" + kZhong + "2" + kZhong, kZhong, "Z", rfReplaceAll, "1Z2Z"},
    {"ignore case leaves double-byte bytes exact", kYi + kShang, kShang, "x", rfReplaceAll | rfIgnoreCase,
     kYi + "x"},
    {"non-letters are not folded", "[{]", "{", "x", rfReplaceAll | rfIgnoreCase, "[x]"},
};

} // namespace

TEST(StringReplace, ReplaceAllRule) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringReplace(c.s, c.oldPattern, c.newPattern, c.flags), c.expected);
    }
}

TEST(StringReplace, ChineseLiteralsThroughTheCodec) {
    const AnsiString text = Utf8ToGbk("宽度W，深度D");
    // Only the ASCII W matches; the GBK characters around it stay whole, and the D is not the
    // pattern, so it stays.
    EXPECT_EQ(GbkToUtf8(StringReplace(text, "W", "(600)", rfReplaceAll | rfIgnoreCase)), "宽度(600)，深度D");
    // A two-character GBK pattern is replaced by ASCII, and the result is checked after decoding
    // back to UTF-8.
    EXPECT_EQ(GbkToUtf8(StringReplace(text, Utf8ToGbk("深度"), "d", rfReplaceAll)), "宽度W，dD");
}

TEST(StringReplace, LongTextWithManyOccurrences) {
    std::string s;
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        s += "ab";
        expected += "xyzb";
    }
    // Under rfIgnoreCase only the lowercase a of each "ab" matches "A". Each "ab" becomes "xyzb",
    // so 10000 replacements turn 20000 bytes into 40000.
    EXPECT_EQ(StringReplace(s, "A", "xyz", rfReplaceAll | rfIgnoreCase), expected);
}
