/*
 * Tests the byte-based text functions. Positions start at 1. Out-of-range indexes and counts are
 * clamped instead of raising. Only ASCII letters and blank or control bytes get special handling,
 * so GBK bytes pass through unchanged. Each test walks a table of cases, and SCOPED_TRACE names
 * the failing one.
 */
#include "rtl/AnsiText.h"

#include <gtest/gtest.h>

using namespace rtl;

// An offset outside 1..length gives 0 (here 0 and 5 against "abcb"), and so do an empty needle and
// a needle longer than the text.
TEST(AnsiText, PosAndPosExCountBytesFromOne) {
    const struct {
        const char* sub;
        std::string s;
        int32_t offset;
        int32_t expected;
    } cases[] = {
        {"b", "abcb", 1, 2},
        {"b", "abcb", 3, 4},
        {"b", "abcb", 5, 0},
        {"b", "abcb", 0, 0},
        {"", "abc", 1, 0},
        {"abcd", "abc", 1, 0},
        {"c",
         "\xD6\xD0"
         "c",
         1, 3},
        {"\xD0", "\xD6\xD0", 1, 2}, // Pos itself is a plain byte search
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " in " + c.s + " from " + std::to_string(c.offset));
        EXPECT_EQ(PosEx(c.sub, c.s, c.offset), c.expected);
        // Pos takes no offset, so it is checked only on the rows that start at 1.
        if (c.offset == 1) {
            EXPECT_EQ(Pos(c.sub, c.s), c.expected);
        }
    }
}

// An index below 1 acts as 1 ({-5,1} gives "a"), and an index past the end gives "". A count of
// zero or less gives "", and INT32_MAX still returns the whole tail.
TEST(AnsiText, CopyClampsLikeThePlatform) {
    const struct {
        int32_t index;
        int32_t count;
        const char* expected;
    } cases[] = {
        {1, 3, "abc"}, {2, 2, "bc"}, {4, 10, "def"}, {6, 1, "f"}, {7, 1, ""},
        {0, 2, "ab"},  {-5, 1, "a"}, {2, 0, ""},     {2, -1, ""}, {1, INT32_MAX, "abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.count));
        EXPECT_EQ(Copy("abcdef", c.index, c.count), c.expected);
    }
}

// Delete changes nothing for index 0, an index past the end, or a count of zero or less, whereas
// Copy treats index 0 as 1. Insert clamps low indexes to the front and high ones to the end.
TEST(AnsiText, DeleteAndInsert) {
    const struct {
        int32_t index;
        int32_t count;
        const char* expected;
    } deletes[] = {
        {1, 1, "bcdef"},  {3, 2, "abef"},   {5, 100, "abcd"},  {0, 2, "abcdef"},
        {7, 1, "abcdef"}, {2, 0, "abcdef"}, {2, -3, "abcdef"},
    };
    for (const auto& c : deletes) {
        SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.count));
        std::string s = "abcdef";
        Delete(s, c.index, c.count);
        EXPECT_EQ(s, c.expected);
    }
    const struct {
        int32_t index;
        const char* expected;
    } inserts[] = {{1, "XYabc"}, {2, "aXYbc"}, {4, "abcXY"}, {99, "abcXY"}, {0, "XYabc"}, {-3, "XYabc"}};
    for (const auto& c : inserts) {
        SCOPED_TRACE(c.index);
        std::string s = "abc";
        Insert("XY", s, c.index);
        EXPECT_EQ(s, c.expected);
    }
}

TEST(AnsiText, TrimRemovesControlsAndBlanksOnly) {
    // The explicit length 11 keeps the embedded NUL. The NUL and the trailing \x01 are control
    // bytes, so Trim removes them like blanks.
    const std::string s = std::string("\t \r\n\0 a b \x01", 11);
    EXPECT_EQ(Trim(s), "a b");
    EXPECT_EQ(TrimLeft(s), std::string("a b \x01"));
    EXPECT_EQ(TrimRight(s), std::string("\t \r\n\0 a b", 9));
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    // A GBK character's bytes are above ' ' and stay.
    EXPECT_EQ(Trim(" \xD6\xD0 "), "\xD6\xD0");
}

TEST(AnsiText, CaseMappingTouchesAsciiLettersOnly) {
    EXPECT_EQ(UpperCase("abz AZ 09_\xD6\xD0"), "ABZ AZ 09_\xD6\xD0");
    EXPECT_EQ(LowerCase("ABZ az 09_\xD6\xD0"), "abz az 09_\xD6\xD0");
    // Bytes above 0x7F are never folded in either direction, which is why SameText compares them
    // exactly below.
    EXPECT_EQ(UpperCase("\xE4\xF6"), "\xE4\xF6");
    EXPECT_EQ(LowerCase("\xC4\xD6"), "\xC4\xD6");
    EXPECT_TRUE(SameText("Length", "LENGTH"));
    EXPECT_FALSE(SameText("Length", "Lengths"));
    EXPECT_FALSE(SameText("\xC4", "\xE4"));
    // CompareText folds ASCII letters, then compares bytes and returns -1, 0 or 1. A proper prefix
    // sorts lower.
    EXPECT_EQ(CompareText("abc", "ABD"), -1);
    EXPECT_EQ(CompareText("ABD", "abc"), 1);
    EXPECT_EQ(CompareText("ab", "AB"), 0);
    EXPECT_LT(CompareText("ab", "abc"), 0);
    EXPECT_GT(CompareText("_", "a"), 0); // '_' (0x5F) sorts after 'A' (0x41) once folded
}
