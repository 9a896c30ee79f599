// Value conversions, rounding, month arithmetic, variant byte arrays and UTF-8 files.
#include "uComFun.h"

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "testsupport/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace uComFun;
using rtl::Variant;

namespace {

namespace fs = std::filesystem;

// Lets the tests write Chinese literals in UTF-8 and still compare them with the GBK text the unit
// takes and returns.
std::string gbk(const char* utf8) {
    return rtl::Utf8ToGbk(utf8);
}

// Runs f and hands back the message of the rtl::Exception it throws, so a test can compare the
// exact platform wording with EXPECT_EQ. Exceptions of other types are not caught here and fail
// the test.
template <class F> std::string errorMessage(F&& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    // The sentinel matches no expected message, so a call that unexpectedly succeeds fails the
    // comparison with a readable value.
    return "(no error)";
}

// ---- Conversions ---------------------------------------------------------------------------------

TEST(ValueConversions, VarToFloatReadsEmptyAndNullAsZero) {
    EXPECT_EQ(VarToFloat(Variant()), 0.0);
    EXPECT_EQ(VarToFloat(Variant::Null()), 0.0);
    EXPECT_EQ(VarToFloat(Variant("3.5")), 3.5);
    EXPECT_EQ(VarToFloat(Variant(u"-2.25")), -2.25);
    EXPECT_EQ(VarToFloat(Variant(7)), 7.0);
    // 2^40 lies beyond int32, so this checks that a 64-bit integer reaches the double without
    // truncation.
    EXPECT_EQ(VarToFloat(Variant(int64_t{1} << 40)), 1099511627776.0);
    EXPECT_EQ(VarToFloat(Variant(0.1)), 0.1);
}

TEST(ValueConversions, ConversionErrorsCarryThePlatformsMessage) {
    const std::string fromText = "Could not convert variant of type (String) into type (Double)";
    // The wording is the variant cast's own: a narrow text is named String, a wide text (next
    // case) OleStr.
    EXPECT_EQ(errorMessage([] { VarToFloat(Variant("abc")); }), fromText);
    EXPECT_EQ(errorMessage([] { VarToInt(Variant("abc")); }), fromText);
    // Only Empty and Null read as zero; an empty text still goes through the variant conversion
    // and fails.
    EXPECT_EQ(errorMessage([] { Float2Str(Variant("")); }), fromText);
    // RoundPlus reads through VarToFloat, not Str2Float, so commas are not dropped and the error
    // is the variant cast error.
    EXPECT_EQ(errorMessage([] { RoundPlus(Variant("1,5x"), 2); }), fromText);
    EXPECT_EQ(errorMessage([] { VarToFloat(Variant(u"abc")); }),
              "Could not convert variant of type (OleStr) into type (Double)");
    EXPECT_THROW(VarToFloat(Variant("abc")), rtl::EVariantTypeCastError);
}

TEST(ValueConversions, VarToIntRoundsHalvesToEven) {
    // Ties go to the even neighbour in both signs: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. 1e15 +
    // 0.5 is held exactly (doubles are 0.125 apart there), so it is a real tie and goes to the
    // even 10^15.
    const std::pair<Variant, int64_t> cases[] = {
        {Variant(2.5), 2},          {Variant(3.5), 4},
        {Variant(-2.5), -2},        {Variant(-3.5), -4},
        {Variant(2.4999), 2},       {Variant(2.5001), 3},
        {Variant::Null(), 0},       {Variant(), 0},
        {Variant("2.5"), 2},        {Variant("7"), 7},
        {Variant(int64_t{-9}), -9}, {Variant(1e15 + 0.5), 1000000000000000},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(VarToInt(value), expected) << rtl::VarToStr(value);
    // 1e300 lies far outside int64, and the conversion raises rather than wrapping.
    EXPECT_THROW(VarToInt(Variant(1e300)), rtl::Exception);
}

TEST(ValueConversions, Float2StrWritesTheGeneralFormat) {
    // At most 15 significant digits (1/3 gives fifteen threes), an exponent written as "E" with no
    // padding, trailing zeros dropped. 123456789012345 stays fixed while 1e15 switches to the
    // exponent form, and 0.00001 stays fixed while 1e-6 switches.
    const std::pair<Variant, const char*> cases[] = {
        {Variant::Null(), "0"},
        {Variant(), "0"},
        {Variant(0.1), "0.1"},
        {Variant(2.0), "2"},
        {Variant(1.0 / 3.0), "0.333333333333333"},
        {Variant(-1.5), "-1.5"},
        {Variant(1e20), "1E20"},
        {Variant(1e-6), "1E-6"},
        {Variant(0.00001), "0.00001"},
        {Variant(123456789012345.0), "123456789012345"},
        {Variant(1e15), "1E15"},
        {Variant("12.50"), "12.5"},
        {Variant(0.0), "0"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(Float2Str(value), expected);
}

TEST(ValueConversions, Str2FloatDropsEveryComma) {
    // Every comma is dropped wherever it stands, so a comma is never a decimal mark: "1,5" reads
    // as 15, not 1.5.
    EXPECT_EQ(Str2Float("1,234.5"), 1234.5);
    EXPECT_EQ(Str2Float("1,5"), 15.0);
    EXPECT_EQ(Str2Float(",,1,,2,"), 12.0);
    EXPECT_EQ(Str2Float(""), 0.0);
    EXPECT_EQ(Str2Float(" -3.25 "), -3.25);
    EXPECT_EQ(Str2Float("1e3"), 1000.0);
    // The message shows the text as it was tried, commas already gone.
    EXPECT_EQ(errorMessage([] { Str2Float("1,2a"); }), "'12a' is not a valid floating point value");
    // The empty-text shortcut looks at the input before commas are removed: "," strips to '' and
    // still raises.
    EXPECT_EQ(errorMessage([] { Str2Float(","); }), "'' is not a valid floating point value");
    EXPECT_EQ(errorMessage([] { Str2Float("1.2.3"); }), "'1.2.3' is not a valid floating point value");
    EXPECT_THROW(Str2Float(gbk("壹")), rtl::EConvertError);
}

TEST(ValueConversions, RoundPlusRoundsHalvesAwayFromZeroOnTheStoredValue) {
    struct Case {
        Variant value;
        int32_t digits;
        double expected;
    };
    // Rounding works on the stored double. 0.125 is exact and its tie goes away from zero to 0.13,
    // but 1.005 and 2.675 are stored just below the half and round down. Digits of zero or less
    // round to a whole number, not to tens, so 3.14159 at -1 gives 3.
    const Case cases[] = {
        {Variant(2.5), 0, 3},
        {Variant(-2.5), 0, -3},
        {Variant(0.125), 2, 0.13},
        {Variant(1.005), 2, 1},
        {Variant::Null(), 2, 0},
        {Variant(), 0, 0},
        {Variant(3.14159), -1, 3},
        {Variant(3.6), -5, 4},
        {Variant(2.675), 2, 2.67},
        {Variant(-0.04), 1, 0},
        {Variant("2.5"), 0, 3},
        {Variant(0.1), 15, 0.1},
        {Variant(1234.5678), 3, 1234.568},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundPlus(c.value, c.digits), c.expected) << rtl::VarToStr(c.value) << " / " << c.digits;
    // Rounding to zero never leaves a negative zero behind.
    EXPECT_FALSE(std::signbit(RoundPlus(Variant(-0.04), 1)));
}

TEST(ValueConversions, RoundPlusRefusesAPatternTooLongForThePlatform) {
    // 222 is kRoundPlusMaxDigits and is accepted; one more raises with the platform's own wording.
    // A huge count raises the same way instead of building a huge pattern.
    EXPECT_EQ(RoundPlus(Variant(0.5), 222), 0.5);
    EXPECT_EQ(errorMessage([] { RoundPlus(Variant(0.5), 223); }), "Format string too long");
    EXPECT_THROW(RoundPlus(Variant(0.5), 2000000000), rtl::EConvertError);
}

TEST(ValueConversions, IIFKeepsTheChosenVariantsType) {
    // The chosen variant keeps its own type, integer or text, and Null passes through as Null
    // rather than being converted.
    const Variant picked = IIF(true, Variant(1), Variant(gbk("文字")));
    EXPECT_EQ(picked.VarType(), rtl::varInteger);
    EXPECT_EQ(picked.IntValue(), 1);
    const Variant other = IIF(false, Variant(1), Variant(gbk("文字")));
    EXPECT_EQ(other.VarType(), rtl::varString);
    EXPECT_EQ(other.StrValue(), gbk("文字"));
    EXPECT_TRUE(VarIsNull(IIF(false, Variant(1), Variant::Null())));
}

// ---- Dates ---------------------------------------------------------------------------------------

TEST(MonthDates, DayofMonthFollowsTheGregorianLeapRule) {
    // Years divisible by 4 are leap years, except centuries not divisible by 400: 1900 and 2100
    // have 28 days, 2000 and 2400 have 29. Year 0 and negative years follow the same rule.
    const std::tuple<int32_t, int32_t, int32_t> cases[] = {
        {2000, 2, 29}, {2024, 2, 29}, {1900, 2, 28},  {2023, 2, 28},  {2100, 2, 28}, {2400, 2, 29},
        {2023, 4, 30}, {2023, 1, 31}, {2023, 12, 31}, {2023, 11, 30}, {0, 2, 29},    {-4, 2, 29},
    };
    for (const auto& [year, month, days] : cases)
        EXPECT_EQ(DayofMonth(year, month), days) << year << "-" << month;
}

TEST(MonthDates, DayofMonthRefusesAMonthOutsideTheYear) {
    // The month table has twelve entries; reading past it would hand back garbage.
    for (int32_t month : {0, 13, -1, 1000})
        EXPECT_THROW(DayofMonth(2024, month), rtl::EConvertError) << month;
}

TEST(MonthDates, FirstAndLastDayOfTheMonthAtMidnight) {
    struct Case {
        rtl::TDateTime date;
        rtl::TDateTime first;
        rtl::TDateTime last;
    };
    // The time of day is dropped, so 23:59:59.999 still stays in its month. Negative values count
    // back from day 0 (1899-12-30): -1.25 lies on the 29th, and the 0.5 case lies on the 30th.
    const Case cases[] = {
        {rtl::EncodeDateTime(2024, 2, 15, 10, 30, 0, 0), rtl::EncodeDate(2024, 2, 1),
         rtl::EncodeDate(2024, 2, 29)},
        {rtl::EncodeDateTime(2023, 2, 1, 0, 0, 0, 0), rtl::EncodeDate(2023, 2, 1),
         rtl::EncodeDate(2023, 2, 28)},
        {rtl::EncodeDateTime(2023, 12, 31, 23, 59, 59, 999), rtl::EncodeDate(2023, 12, 1),
         rtl::EncodeDate(2023, 12, 31)},
        {-1.25, rtl::EncodeDate(1899, 12, 1), rtl::EncodeDate(1899, 12, 31)},
        {0.5, rtl::EncodeDate(1899, 12, 1), rtl::EncodeDate(1899, 12, 31)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BOFM(c.date), c.first) << c.date;
        EXPECT_EQ(EOFM(c.date), c.last) << c.date;
    }
}

TEST(MonthDates, CalendarPartsOfADate) {
    const rtl::TDateTime date = rtl::EncodeDateTime(2015, 3, 7, 8, 5, 9, 0);
    EXPECT_EQ(Year(date), 2015);
    EXPECT_EQ(Month(date), 3);
    EXPECT_EQ(Day(date), 7);
    EXPECT_EQ(Year(0), 1899);
    EXPECT_EQ(Month(0), 12);
    EXPECT_EQ(Day(0), 30);
    EXPECT_EQ(Day(-1.25), 29);
}

// ---- Variant byte arrays -------------------------------------------------------------------------

TEST(VariantByteArrays, ByteArrayBecomesAStreamPositionedAtItsEnd) {
    // Bounds 0..9 are inclusive, so there are ten byte elements. Values 200..209 are above 127,
    // which checks that bytes come through unsigned.
    Variant bytes = rtl::VarArrayCreate(0, 9, rtl::varByte);
    for (int32_t i = 0; i <= 9; ++i)
        rtl::VarArrayPut(bytes, Variant(static_cast<unsigned char>(200 + i)), i);
    auto stream = OleVariantToMemoryStream(bytes);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Size(), 10);
    // The stream is left at its end, so a reader must seek to 0 first; this test reads through
    // Memory() instead.
    EXPECT_EQ(stream->Position(), 10);
    const auto* data = static_cast<const unsigned char*>(stream->Memory());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(data[i], 200 + i);
    // The array was only borrowed: it can still be resized, so it was unlocked again.
    EXPECT_NO_THROW(rtl::VarArrayRedim(bytes, 20));
}

TEST(VariantByteArrays, WiderElementsAreCopiedWhole) {
    // The lower bound need not be 0. For i = 3 the element is 0x01020304 * 3 = 0x0306090C, and
    // elements are copied in native byte order so memcpy gets them back.
    Variant numbers = rtl::VarArrayCreate(1, 3, rtl::varInteger);
    for (int32_t i = 1; i <= 3; ++i)
        rtl::VarArrayPut(numbers, Variant(0x01020304 * i), i);
    auto stream = OleVariantToMemoryStream(numbers);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->Size(), 12);
    std::vector<int32_t> back(3);
    std::memcpy(back.data(), stream->Memory(), 12);
    EXPECT_EQ(back, (std::vector<int32_t>{0x01020304, 0x02040608, 0x0306090C}));

    // Boolean elements take two bytes each, with true stored as all bits set; three elements give
    // 6 bytes, and only the middle one is set.
    Variant flags = rtl::VarArrayCreate(0, 2, rtl::varBoolean);
    rtl::VarArrayPut(flags, Variant(true), 1);
    auto flagStream = OleVariantToMemoryStream(flags);
    ASSERT_TRUE(flagStream);
    ASSERT_EQ(flagStream->Size(), 6);
    EXPECT_EQ(std::string(static_cast<const char*>(flagStream->Memory()), 6),
              std::string("\0\0\xFF\xFF\0\0", 6));

    // Bounds -2..2 give five doubles of 8 bytes, 40 in all; elements never written still count.
    Variant doubles = rtl::VarArrayCreate(-2, 2, rtl::varDouble);
    auto doubleStream = OleVariantToMemoryStream(doubles);
    ASSERT_TRUE(doubleStream);
    EXPECT_EQ(doubleStream->Size(), 40);
}

TEST(VariantByteArrays, NoStreamForAnythingButAnArrayOfPlainValues) {
    // Scalars, Null, Empty and text all give a null pointer, not an empty stream.
    EXPECT_FALSE(OleVariantToMemoryStream(Variant(7)));
    EXPECT_FALSE(OleVariantToMemoryStream(Variant::Null()));
    EXPECT_FALSE(OleVariantToMemoryStream(Variant()));
    EXPECT_FALSE(OleVariantToMemoryStream(Variant("bytes")));
    // An array of variants holds no bytes a reader could use.
    EXPECT_FALSE(OleVariantToMemoryStream(rtl::VarArrayOf({Variant(1), Variant("x")})));
}

TEST(VariantByteArrays, EmptyByteArrayGivesAnEmptyStream) {
    // Bounds 0..-1 make zero elements; it is still an array of plain values, so a stream is
    // returned, empty rather than null.
    auto stream = OleVariantToMemoryStream(rtl::VarArrayCreate(0, -1, rtl::varByte));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Size(), 0);
}

// ---- UTF-8 files ---------------------------------------------------------------------------------

class Utf8Files : public testing::Test {
protected:
    // Each test gets its own temporary folder. The message-box hook is replaced by one that
    // records every request and answers OK, so the error box of a failed save neither blocks nor
    // goes unnoticed. The old hook is kept for TearDown.
    void SetUp() override {
        m_temp = std::make_unique<testsupport::TempDir>("quorl_value");
        m_dir = m_temp->path();
        m_previousHook = rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return static_cast<int>(rtl::mrOk);
        });
    }
    void TearDown() override {
        // The old hook is put back first, since the recorder captures this fixture and must not be
        // called once it is gone.
        rtl::SetMessageBoxHook(m_previousHook);
        m_temp.reset();
    }

    // A GBK path of a file in the test folder, written with backslashes as the host writes them.
    std::string path(const char* utf8Name) const {
        return rtl::Utf8ToGbk(m_dir.string()) + "\\" + rtl::Utf8ToGbk(utf8Name);
    }
    // Reads the raw bytes through the native path, bypassing LoadUTF8File, so tests see what is
    // really on disk.
    std::string nativeBytes(const char* utf8Name) const {
        return testsupport::ReadWholeFile(m_dir / utf8Name);
    }
    void writeNative(const char* utf8Name, const std::string& bytes) const {
        testsupport::WriteWholeFile(m_dir / utf8Name, bytes);
    }

    std::unique_ptr<testsupport::TempDir> m_temp;
    fs::path m_dir;
    // Every message-box request seen during the test, in order; tests count them and check
    // caption, icon and buttons.
    std::vector<rtl::MessageBoxRequest> m_boxes;
    rtl::MessageBoxHook m_previousHook;
};

TEST_F(Utf8Files, SavedFileIsBomPlusUtf8) {
    ASSERT_TRUE(SaveUTF8File(gbk("板材 W-36\r\n第二行"), path("清单.txt")));
    // The expected bytes are the UTF-8 source literal itself: the input was converted to GBK, and
    // the file must hold the UTF-8 form after the mark.
    EXPECT_EQ(nativeBytes("清单.txt"), "\xEF\xBB\xBF" + std::string("板材 W-36\r\n第二行"));
    // Even the empty text writes the three-byte mark, and loading it back gives the empty text.
    ASSERT_TRUE(SaveUTF8File("", path("empty.txt")));
    EXPECT_EQ(nativeBytes("empty.txt"), "\xEF\xBB\xBF");
    EXPECT_EQ(LoadUTF8File(path("empty.txt")), "");
    EXPECT_TRUE(m_boxes.empty());
}

// Text in the user-defined areas (a factory's own characters) and in codes GBK leaves unassigned goes to
// the private-use area and comes back, as with code page 936.
TEST_F(Utf8Files, UserDefinedCharactersSurviveTheRoundTrip) {
    const std::string text = "\xAA\xA1 \xFE\xFE \xA1\x40 \xA2\xAB \xA9\xFE \xD7\xFA \xFE\x50";
    ASSERT_TRUE(SaveUTF8File(text, path("own.txt")));
    EXPECT_EQ(nativeBytes("own.txt"), "\xEF\xBB\xBF\uE000 \uE4C5 \uE4C6 \uE766 \uE80F \uE810 \uE815");
    // The load must give back exactly the bytes that were saved, with no question marks.
    EXPECT_EQ(LoadUTF8File(path("own.txt")), text);
}

TEST_F(Utf8Files, SaveReplacesAnExistingFile) {
    writeNative("a.txt", std::string(5000, 'x'));
    ASSERT_TRUE(SaveUTF8File("short", path("a.txt")));
    EXPECT_EQ(nativeBytes("a.txt"), "\xEF\xBB\xBFshort");
}

TEST_F(Utf8Files, OnlyAByteOrderMarkIsDropped) {
    // Only an exact three-byte mark at the very start is dropped; shorter or unmarked content is
    // kept whole.
    const std::pair<std::string, std::string> cases[] = {
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF"
         "abc",
         "abc"},
        {"abc", "abc"}, // no mark: nothing is lost
        {"ab", "ab"},
        {"", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "x",
         "?x"}, // a second mark is a character without a GBK form
        {"\xE4\xB8\xAD\xE6\x96\x87", gbk("中文")},
    };
    for (const auto& [bytes, text] : cases) {
        // The same file is rewritten for each case, so no earlier case can leak into the next.
        writeNative("in.txt", bytes);
        EXPECT_EQ(LoadUTF8File(path("in.txt")), text) << testing::PrintToString(bytes);
    }
}

TEST_F(Utf8Files, InvalidUtf8AndCharactersOutsideGbkBecomeQuestionMarks) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xEF\xBB", "?"}, // a cut-off mark
        {"a\xFF"
         "b",
         "a?b"},
        {"\xC3(", "?("},
        {"\xF0\x9F\x98\x80", "?"}, // an emoji
        {"\xE0\xB8\x81"
         "1",
         "?1"},                // a Thai letter
        {"\xED\xA0\x80", "?"}, // an encoded surrogate
        {"x\xE4\xB8", "x?"},   // cut inside a character
    };
    for (const auto& [body, text] : cases) {
        writeNative("in.txt", "\xEF\xBB\xBF" + body);
        const std::string loaded = LoadUTF8File(path("in.txt"));
        // The decoder may fold a broken sequence into one or more marks; the text around it survives.
        std::string folded;
        for (char c : loaded)
            if (c != '?' || folded.empty() || folded.back() != '?')
                folded += c;
        EXPECT_EQ(folded, text) << testing::PrintToString(body);
    }
}

TEST_F(Utf8Files, LoadOfAMissingFileRaisesTheFileOpenError) {
    // Unlike saving, a failed load raises to the caller and shows no box.
    EXPECT_THROW(LoadUTF8File(path("missing.txt")), rtl::EFOpenError);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Utf8Files, FailedSaveShowsTheErrorAndReportsFalse) {
    // Saving into a folder that does not exist fails; the folder is not created, and exactly one
    // box reports it, with caption "Error", the error icon and OK only.
    EXPECT_FALSE(SaveUTF8File("text", path("no such folder\\a.txt")));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "Error");
    EXPECT_EQ(m_boxes[0].icon, rtl::MsgIcon::Error);
    EXPECT_EQ(m_boxes[0].buttons, unsigned{rtl::mbOK});
    EXPECT_FALSE(m_boxes[0].text.empty());
    EXPECT_FALSE(fs::exists(m_dir / "no such folder"));
}

TEST_F(Utf8Files, FailedSaveLeavesTheOldFileIntact) {
    // A file-size limit makes the write fail part-way, as a full disk would.
    writeNative("keep.txt", "old content");
    // The conditions are folded into the returned status: 0 only when the save gave false and
    // exactly one "Error" box was recorded.
    const int status = testsupport::RunWithFileSizeLimit(1024, [&] {
        const bool saved = SaveUTF8File(std::string(100000, 'n'), path("keep.txt"));
        return !saved && m_boxes.size() == 1 && m_boxes[0].caption == "Error" ? 0 : 1;
    });
    EXPECT_EQ(status, 0); // refused, with one error box
    // The old content is untouched, and the folder still holds a single entry.
    EXPECT_EQ(nativeBytes("keep.txt"), "old content");
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(Utf8Files, ReadOnlyFileIsNotReplaced) {
    writeNative("locked.txt", "old content");
    // Write permission is removed, so the save fails with one box, and neither the content nor the
    // folder listing changes.
    fs::permissions(m_dir / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(SaveUTF8File("new", path("locked.txt")));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "Error");
    EXPECT_EQ(nativeBytes("locked.txt"), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

// Every GBK character the codec knows, in a few hundred texts mixed with ASCII, blanks and line breaks.
std::vector<std::string> generatedGbkTexts() {
    // The loops cover the two-byte code space (lead 0x81..0xFE, trail 0x40..0xFE without 0x7F). A
    // pair is kept only when converting to wide and back gives the same bytes, so codes the codec
    // does not map are left out.
    std::vector<std::string> characters;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
            if (rtl::WideToGbk(rtl::GbkToWide(c)) == c)
                characters.push_back(c);
        }
    // A fixed seed makes the shuffle and the ASCII insertions identical on every run, so a failing
    // text index can be reproduced.
    std::mt19937 random(20240521);
    std::shuffle(characters.begin(), characters.end(), random);
    // The set includes '@', '[', '\\', '|' and other bytes that also occur as GBK trail bytes,
    // placed right after double-byte characters, so the codec must keep character boundaries.
    const std::string ascii = " !\"#$%&'()*+,-./0123456789:;<=>?@AZaz[\\]^_`{|}~\t\r\n";
    std::vector<std::string> texts;
    std::string text;
    for (const std::string& c : characters) {
        text += c;
        // About one character in three is followed by one ASCII byte.
        if (random() % 3 == 0)
            text += ascii[random() % ascii.size()];
        // A text is closed once it passes 600 bytes.
        if (text.size() > 600) {
            texts.push_back(text);
            text.clear();
        }
    }
    // The remainder is kept even when it is empty, and an empty text must round-trip too.
    texts.push_back(text);
    return texts;
}

TEST_F(Utf8Files, EveryGbkCharacterSurvivesSaveAndLoad) {
    const std::vector<std::string> texts = generatedGbkTexts();
    // This counts bytes, not characters: each kept character is two bytes, hence the comparison
    // with 2 * 21000.
    size_t characters = 0;
    for (const std::string& t : texts)
        characters += t.size();
    // GBK defines some 21,900 two-byte characters; the codec must know nearly all of them.
    ASSERT_GT(characters, 2 * 21000u);
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(SaveUTF8File(texts[i], path("round.txt")));
        ASSERT_EQ(LoadUTF8File(path("round.txt")), texts[i]) << "text " << i;
    }
    std::string allAscii;
    // Every ASCII byte from 1 to 127 goes through in one file; NUL is left out.
    for (int c = 1; c < 0x80; ++c)
        allAscii += static_cast<char>(c);
    ASSERT_TRUE(SaveUTF8File(allAscii, path("ascii.txt")));
    EXPECT_EQ(LoadUTF8File(path("ascii.txt")), allAscii);
    // No box was recorded, so every save in this test succeeded.
    EXPECT_TRUE(m_boxes.empty());
}

} // namespace
