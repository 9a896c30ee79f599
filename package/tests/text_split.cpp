#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "uComFun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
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

TEST(Repl, RefusesAResultPastItsBoundBeforeAllocating) {
    for (const auto& [s, times] : {std::pair<std::string, int32_t>{"a", 1 << 30}, {"abcdefgh", INT32_MAX}}) {
        try {
            Repl(s, times);
            ADD_FAILURE() << s << " x " << times << " was not refused";
        } catch (const rtl::EOutOfMemory& e) {
            EXPECT_NE(rtl::GbkToUtf8(e.Message()).find("上限"), std::string::npos)
                << rtl::GbkToUtf8(e.Message());
        }
    }
    EXPECT_EQ(Repl("ab", 1 << 20).size(), size_t(2) << 20);
}

// The repeated replacement as written down: the first occurrence replaced, the search started again.
std::string replaceByDefinition(std::string s, const std::string& oldText, const std::string& newText) {
    for (size_t p = s.find(oldText); p != std::string::npos; p = s.find(oldText))
        s.replace(p, oldText.size(), newText);
    return s;
}

TEST(Replace, AgreesWithReplacingTheFirstOccurrenceAgainAndAgain) {
    // Every text, old and new text over two letters up to a few bytes: patterns with borders ("aba"),
    // replacements that form new occurrences with what is left ("aa" -> "ba" on "aaaa").
    const auto words = [](size_t maxLength) {
        std::vector<std::string> all{""};
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].size() < maxLength)
                for (char c : {'a', 'b'})
                    all.push_back(all[i] + c);
        return all;
    };
    for (const std::string& oldText : words(3)) {
        if (oldText.empty())
            continue;
        for (const std::string& newText : words(3)) {
            if (newText.find(oldText) != std::string::npos)
                continue;
            for (const std::string& s : words(7))
                ASSERT_EQ(Replace(s, oldText, newText), replaceByDefinition(s, oldText, newText))
                    << s << " / " << oldText << " -> " << newText;
        }
    }
}

TEST(TextRoutines, TakeTimeLinearInTextAndPattern) {
    // A 64 KiB pattern that almost matches at every byte of 4 MiB: a search that compares the pattern at
    // every position reads 2^38 bytes and takes minutes.
    const std::string pattern = std::string(65535, 'a') + "b";
    std::string text(size_t(4) << 20, 'a');
    text += pattern;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(PosPlus(pattern, text, 1), int32_t(text.size() - pattern.size() + 1));
    EXPECT_EQ(PosPlus(std::string(65536, 'a'), text, 3), 3);
    EXPECT_EQ(SplitA(text, pattern)->Count(), 1);
    EXPECT_TRUE(Replace(text, pattern, "c") == std::string(size_t(4) << 20, 'a') + "c");
    EXPECT_EQ(rtl::GbkFind(text, pattern), text.size() - pattern.size());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 5.0);
}
