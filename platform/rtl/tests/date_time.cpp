/*
 * Tests the calendar and formatting functions on serial dates. The whole part counts days, with
 * 1899-12-30 as 0, and the fraction is the time of day. Encoding and decoding are checked against
 * fixed serials and across every day of four hundred years, and invalid input must raise
 * EConvertError. The file also covers decoding of negative and out-of-range serials, DayOfWeek's
 * numbering, FormatDateTime's format letters and Chinese names, and the clock functions.
 */
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

using namespace rtl;

// DaysInAMonth returns 0 for a month outside 1..12 instead of raising. A century year is a leap
// year only when divisible by 400: 1900 and 2100 are not, 2000 and 2400 are.
TEST(DateTime, LeapYearsAndMonthLengths) {
    const struct {
        uint16_t year;
        uint16_t month;
        uint16_t days;
    } cases[] = {
        {2000, 2, 29}, {2024, 2, 29}, {1900, 2, 28},  {2023, 2, 28}, {2100, 2, 28}, {2400, 2, 29},
        {2023, 4, 30}, {2023, 1, 31}, {2023, 12, 31}, {2023, 0, 0},  {2023, 13, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        EXPECT_EQ(DaysInAMonth(c.year, c.month), c.days);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(4));
    EXPECT_FALSE(IsLeapYear(2023));
}

// 1900-01-01 is serial 2 and 1900-03-01 is 61, which is 2 plus January's 31 days and February's
// 28, so 1900 has no February 29.
TEST(DateTime, EncodeAndDecodeDates) {
    const struct {
        uint16_t y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},     {1899, 12, 29, -1},
        {1900, 3, 1, 61},   {2000, 1, 1, 36526},     {2024, 1, 5, 45296}, {2024, 2, 29, 45351},
        {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1970, 1, 1, 25569},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
        uint16_t y = 0, m = 0, d = 0;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        // The time of day does not move the date (before day 0 the fraction is subtracted).
        DecodeDate(c.serial >= 0 ? c.serial + 0.75 : c.serial - 0.75, y, m, d);
        EXPECT_EQ(d, c.d);
    }
}

TEST(DateTime, EveryDayOfFourHundredYearsRoundTrips) {
    // expected starts at 1900-01-01 (serial 2) and gains one per day. A gap or repeat in
    // EncodeDate fails on the first day it occurs, and ASSERT stops there rather than reporting
    // every later day. The range covers 2000 and 2100.
    double expected = EncodeDate(1900, 1, 1);
    for (uint16_t y = 1900; y < 2300; ++y) {
        for (uint16_t m = 1; m <= 12; ++m) {
            for (uint16_t d = 1; d <= DaysInAMonth(y, m); ++d) {
                ASSERT_EQ(EncodeDate(y, m, d), expected);
                uint16_t yy, mm, dd;
                DecodeDate(expected, yy, mm, dd);
                ASSERT_TRUE(yy == y && mm == m && dd == d) << y << "-" << m << "-" << d;
                expected += 1;
            }
        }
    }
}

TEST(DateTime, InvalidArgumentsRaiseConvertErrors) {
    const struct {
        uint16_t y, m, d;
    } bad[] = {{0, 1, 1},     {10000, 1, 1}, {2023, 0, 1}, {2023, 13, 1},
               {2023, 2, 29}, {2023, 4, 31}, {2023, 1, 0}};
    for (const auto& c : bad) {
        try {
            EncodeDate(c.y, c.m, c.d);
            ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode");
        }
        // A failed TryEncodeDate must leave its out-parameter alone, which the sentinel 7 checks.
        TDateTime unchanged = 7;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, unchanged));
        EXPECT_EQ(unchanged, 7);
    }
    try {
        EncodeTime(24, 0, 0, 0);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to time encode");
    }
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, TimesAndTheirRounding) {
    // Noon is exactly 0.5 and 06:00 is 0.25, since the fraction is hours over 24.
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    const struct {
        double value;
        uint16_t y, m, d, h, n, s, ms;
    } cases[] = {
        {0.5, 1899, 12, 30, 12, 0, 0, 0},
        {EncodeDateTime(2024, 1, 5, 13, 7, 9, 123), 2024, 1, 5, 13, 7, 9, 123},
        {EncodeDateTime(2024, 2, 29, 23, 59, 59, 999), 2024, 2, 29, 23, 59, 59, 999},
        {1.9999999999, 1900, 1, 1, 0, 0, 0, 0}, // rounded to the millisecond first
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},      // day truncated toward zero, time from the absolute value
        {-0.5, 1899, 12, 30, 12, 0, 0, 0},
        {EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), 1899, 12, 29, 6, 0, 0, 0},
        {-700000, 0, 0, 0, 0, 0, 0, 0}, // before 0001-01-01
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        uint16_t y, m, d, h, n, s, ms;
        DecodeDateTime(c.value, y, m, d, h, n, s, ms);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(ms, c.ms);
    }
    uint16_t y, m, d;
    DecodeDate(1e300, y, m, d); // far outside the calendar: no fields, no crash
    EXPECT_EQ(y, 0);
    DecodeDate(NAN, y, m, d);
    EXPECT_EQ(y, 0);
}

// Sunday is 1 and Saturday is 7. Day 0 is a Saturday, and 1899-12-24 (serial -6) shows the count
// also works before day 0.
TEST(DateTime, DayOfWeekStartsOnSunday) {
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7); // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);   // Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 5)), 6);   // Friday
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);      // Monday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1); // a Sunday before day 0
}

TEST(DateTime, FormatDateTime) {
    // 45 ms makes "zzz" pad to "045" while "z" gives "45".
    const TDateTime t = EncodeDateTime(2024, 1, 5, 13, 7, 9, 45);
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"yyyymmdd", "20240105"},
        {"yyyy-mm-dd hh:mm:ss ", "2024-01-05 13:07:09 "},
        {"yyyy-mm-dd hh:nn:ss", "2024-01-05 13:07:09"},
        {"YYYY-MM-DD HH:NN:SS", "2024-01-05 13:07:09"},
        {"yy/m/d", "24/1/5"},
        {"y", "24"},
        {"yyy", "2024"},
        {"h:m", "13:7"},          // m right after h means minutes
        {"hh mm", "13 07"},       // also across non-letters
        {"hh'x'mm", "13x07"},     // and across quoted text
        {"hh dd mm", "13 05 01"}, // another letter in between resets it
        {"mm", "01"},
        {"zzz", "045"},
        {"z", "45"},
        {"h:nn am/pm", "1:07 pm"},
        {"h:nn AM/PM", "1:07 PM"},
        {"h a/p", "1 p"},
        {"'yyyy' yyyy", "yyyy 2024"},
        {"\"hh\"", "hh"},
        {"c", "2024/1/5 13:07:09"},
        {"hhnnsszzz", "130709045"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatDateTime(c.format, t), c.expected);
    }
    // yyyy pads a three-digit year to four digits.
    EXPECT_EQ(FormatDateTime("yyyymmdd", EncodeDate(999, 12, 31)), "09991231");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", EncodeDate(2024, 12, 31) + EncodeTime(0, 0, 0, 0)),
              "2024-12-31 00:00");
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 1, 5)), "2024/1/5"); // no time at midnight
    // DateToStr writes the date as year/month/day without padding, while TimeToStr pads each time
    // field to two digits.
    EXPECT_EQ(DateTimeToStr(t), "2024/1/5 13:07:09");
    EXPECT_EQ(DateToStr(t), "2024/1/5");
    EXPECT_EQ(TimeToStr(t), "13:07:09");
}

TEST(DateTime, FormatDateTimeNamesAndChineseText) {
    const TDateTime t = EncodeDate(2024, 1, 5);
    // The names come out as GBK, so the expected text is converted from UTF-8 literals with
    // Utf8ToGbk.
    EXPECT_EQ(FormatDateTime("mmmm", t), Utf8ToGbk("一月"));
    EXPECT_EQ(FormatDateTime("dddd", t), Utf8ToGbk("星期五"));
    EXPECT_EQ(FormatDateTime("ddd", t), Utf8ToGbk("周五"));
    EXPECT_EQ(FormatDateTime("ddddd", t), "2024/1/5");
    EXPECT_EQ(FormatDateTime("dddddd", t), Utf8ToGbk("2024年1月5日"));
    // Chinese literals pass through, even when a trail byte looks like a format letter.
    EXPECT_EQ(FormatDateTime(Utf8ToGbk("yyyy年m月d日"), t), Utf8ToGbk("2024年1月5日"));
    EXPECT_EQ(FormatDateTime("\xB1\x4D", t), "\xB1\x4D"); // trail byte 'M'
}

// Now and Date read the local clock. Date must be a whole day no later than Now. The broken-down
// local time taken just before the calls is the reference.
TEST(DateTime, NowAndDate) {
    const auto before = std::chrono::system_clock::now();
    const TDateTime now = Now();
    const TDateTime today = Date();
    EXPECT_EQ(today, std::floor(today));
    EXPECT_LE(today, now);
    EXPECT_LT(now - today, 1.0 + 1e-6);
    const std::time_t secs = std::chrono::system_clock::to_time_t(before);
    std::tm local{};
    localtime_r(&secs, &local);
    uint16_t y, m, d, h, n, s, ms;
    DecodeDateTime(now, y, m, d, h, n, s, ms);
    EXPECT_EQ(y, local.tm_year + 1900);
    EXPECT_EQ(m, local.tm_mon + 1);
    const double nowSeconds = ((h * 60.0 + n) * 60 + s) + ms / 1000.0;
    const double expectSeconds = (local.tm_hour * 60.0 + local.tm_min) * 60 + local.tm_sec;
    // The seconds are compared only when the day did not change between the two readings, so a run
    // across midnight does not fail. Five seconds covers the time between them.
    if (d == local.tm_mday) {
        EXPECT_NEAR(nowSeconds, expectSeconds, 5.0);
    }
    // Time is the fraction of the day alone, so it lies in [0, 1).
    EXPECT_GE(Time(), 0);
    EXPECT_LT(Time(), 1);
}
