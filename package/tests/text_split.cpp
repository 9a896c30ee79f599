#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "uComFun.h"

#include <gtest/gtest.h>

#include <vector>

using namespace uComFun;
using Pieces = std::vector<std::string>;

namespace {
Pieces split(const std::string& s, const std::string& sep) {
    return SplitA(s, sep)->items();
}

Pieces separate(const std::string& s, char sep, Pieces before = {"stale", "entries"}) {
    rtl::TStringList terms;
    for (auto& b : before)
        terms.Add(b);
    SeparateTerms(s, sep, terms);
    return terms.items();
}

// 縷 is BF 7C in GBK, and 7C is '|': the trail byte of a character that looks like a separator.
const std::string kLyu = rtl::Utf8ToGbk("縷");
} // namespace

TEST(SplitA, CutsAtEverySeparator) {
    struct Case {
        std::string s, sep;
        Pieces want;
    } cases[] = {
        {"a,b,,c,", ",", {"a", "b", "", "c"}},
        {",a", ",", {"", "a"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"", "", {}},
        {"A=1//B=2", "//", {"A=1", "B=2"}},
        {"//", "//", {""}},
        {"a///b", "//", {"a", "/b"}},
        {",,", ",", {"", ""}},
        {"no separator", ";", {"no separator"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.s, c.sep), c.want) << '"' << c.s << "\" at \"" << c.sep << '"';
}

TEST(SplitA, NeverCutsInsideADoubleByteCharacter) {
    ASSERT_EQ(kLyu, "\xBF\x7C");
    EXPECT_EQ(split(kLyu + "|a", "|"), (Pieces{kLyu, "a"}));
    EXPECT_EQ(split(kLyu + kLyu, "|"), (Pieces{kLyu + kLyu}));
    const std::string wide = rtl::Utf8ToGbk("宽=600，深=550");
    EXPECT_EQ(split(wide, rtl::Utf8ToGbk("，")),
              (Pieces{rtl::Utf8ToGbk("宽=600"), rtl::Utf8ToGbk("深=550")}));
}

TEST(SeparateTerms, CutsAtEveryByteAndEmptiesTheListFirst) {
    EXPECT_EQ(separate("x;y;", ';'), (Pieces{"x", "y"}));
    EXPECT_EQ(separate("", ';'), Pieces{});
    EXPECT_EQ(separate(";x;;y", ';'), (Pieces{"", "x", "", "y"}));
    // A plain byte search: the trail byte of 縷 counts as a separator.
    EXPECT_EQ(separate(kLyu + "|a", '|'), (Pieces{"\xBF", "", "a"}));
}

TEST(Replace, RepeatsUntilTheOldTextIsGone) {
    struct Case {
        std::string s, oldText, newText, want;
    } cases[] = {
        {"aab", "ab", "b", "b"},
        {"x", "", "y", "x"},
        {"banana", "a", "", "bnn"},
        {"a  b   c", "  ", " ", "a b c"},
        {"", "a", "b", ""},
        {"abc", "abc", "", ""},
        // NewText holding OldText: one left-to-right pass, and the routine ends.
        {"aXa", "a", "aa", "aaXaa"},
        {"W+W", "W", "(W)", "(W)+(W)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Replace(c.s, c.oldText, c.newText), c.want)
            << c.s << " / " << c.oldText << " -> " << c.newText;
}

TEST(Replace, StopsWithAnErrorWhenTheTextKeepsGrowing) {
    // "ab" -> "bbaa" never holds "ab" itself, but every pass forms a new one with its neighbours and the
    // text doubles: the routine must give up rather than run out of memory.
    EXPECT_THROW(Replace(std::string(40, 'a') + "b", "ab", "bbaa"), rtl::Exception);
    // A replacement that ends is never stopped, however much a long NewText makes the text grow.
    const std::string grown = Replace(std::string(17000, 'a'), "a", std::string(1000, 'b'));
    EXPECT_EQ(grown.size(), 17000000u);
    EXPECT_EQ(grown.find('a'), std::string::npos);
}

TEST(PosPlus, FindsTheNthOccurrence) {
    struct Case {
        std::string sub, s;
        int32_t n, want;
    } cases[] = {
        {",", "a,b,c", 1, 2}, {",", "a,b,c", 2, 4}, {",", "a,b,c", 3, 0},   {",", "", 1, 0},
        {"", "abc", 1, 0},    {",", "a,b", 0, 0},   {",", "a,b", -5, 0},    {"aa", "aaaa", 2, 2},
        {"aa", "aaaa", 3, 3}, {"aa", "aaaa", 4, 0}, {"ab", "xabyab", 2, 5}, {"ab", "xabyab", 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosPlus(c.sub, c.s, c.n), c.want) << c.sub << " in " << c.s << " #" << c.n;
}

TEST(Repl, RepeatsTheText) {
    EXPECT_EQ(Repl("0", 3), "000");
    EXPECT_EQ(Repl("0", 0), "");
    EXPECT_EQ(Repl("0", -2), "");
    EXPECT_EQ(Repl("ab", 2), "abab");
    EXPECT_EQ(Repl("", 5), "");
}
