/*
 * Checks the string list's index and text rules. Add returns the new item's index, and Insert
 * accepts any index from 0 up to Count. An out-of-range index raises EListError, whose message
 * names that index. IndexOf folds only ASCII letters, and never inside a GBK character. Text and
 * SetText convert between the items and CR LF separated lines.
 */
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/TStringList.h"

#include <gtest/gtest.h>

using rtl::TStringList;

TEST(TStringList, AddInsertDeleteKeepOrder) {
    TStringList list;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("d"), 1);
    list.Insert(0, "a");
    list.Insert(2, "c");
    // Index 4 equals Count here, so this appends "e"; an index past Count throws, as the bounds
    // test checks.
    list.Insert(4, "e");
    EXPECT_EQ(list.items(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    list.Delete(1);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list[1], "c");
    list[1] = "C";
    EXPECT_EQ(list.Strings(1), "C");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(TStringList, IndexOutOfBoundsRaisesTheListError) {
    TStringList list;
    list.Add("x");
    EXPECT_THROW(list[1], rtl::EListError);
    EXPECT_THROW(list[-1], rtl::EListError);
    EXPECT_THROW(list.Delete(1), rtl::EListError);
    EXPECT_THROW(list.Insert(2, "y"), rtl::EListError);
    // The message carries the offending index, so a Delete at 3 on a one-item list must read
    // "(3)".
    try {
        list.Delete(3);
    } catch (const rtl::EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (3)");
    }
}

TEST(TStringList, IndexOfIgnoresAsciiCaseOnly) {
    TStringList list;
    list.Add("Alpha");
    list.Add("beta");
    EXPECT_EQ(list.IndexOf("ALPHA"), 0);
    EXPECT_EQ(list.IndexOf("Beta"), 1);
    EXPECT_EQ(list.IndexOf("gamma"), -1);
    EXPECT_EQ(list.IndexOf("alph"), -1);
    // 乤 and 丄 differ only in a second byte that reads as 'a' and 'A' (81 61, 81 41).
    list.Add(rtl::Utf8ToGbk("乤"));
    // The lead bytes match and the trail bytes differ only by ASCII case, so a fold that ignored
    // character boundaries would report index 2 here.
    EXPECT_EQ(list.IndexOf(rtl::Utf8ToGbk("丄")), -1);
    EXPECT_EQ(list.IndexOf(rtl::Utf8ToGbk("乤")), 2);
}

TEST(TStringList, TextJoinsWithCrLfAndSplitsAnyLineEnd) {
    TStringList list;
    list.Add("a");
    list.Add("");
    list.Add("c");
    // Every item, the empty one and the last included, gets its own CR LF, so three items give
    // three terminators.
    EXPECT_EQ(list.Text(), "a\r\n\r\nc\r\n");
    // CR LF, a lone LF and a lone CR each end a line, and the final text without a terminator
    // still becomes an item.
    list.SetText("x\r\ny\nz\rlast");
    EXPECT_EQ(list.items(), (std::vector<std::string>{"x", "y", "z", "last"}));
    list.SetText("");
    EXPECT_EQ(list.Count(), 0);
}
