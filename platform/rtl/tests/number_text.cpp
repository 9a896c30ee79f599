/*
 * Checks the number-text conversions against the platform behaviour they copy: FloatToStr's
 * 15-digit general format, StrToFloat with its Try, Def and extended forms, the 32- and 64-bit
 * integer readers, the shared ParseUnsignedDigits, IntToStr, IntToHex, RoundHalfEven and Trunc.
 * Failures must raise EConvertError or EInvalidOp with the exact message, leave the Try output
 * untouched and return the given default. Besides the tables, a round trip over random bit
 * patterns and a locale switch are tried.
 */
#include "rtl/Exceptions.h"
#include "rtl/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace rtl;

// The value is rounded to 15 significant digits first. Fixed notation is used when the rounded
// exponent is from -5 to 14; otherwise the output is a mantissa, 'E' and an unpadded exponent.
// Trailing zeros and the sign of negative zero are dropped. Example: 999999999999999.9 rounds to
// 1.00000000000000E15, and exponent 15 selects 1E15.
TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
        {2.0 / 3.0, "0.666666666666667"},
        {1.0 / 3.0, "0.333333333333333"},
        {1234567890.123456789, "1234567890.12346"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-123456789012345678.0, "-1.23456789012346E17"},
        {100.0, "100"},
        {1e14, "100000000000000"},
        {999999999999999.0, "999999999999999"}, // 15 integer digits stay fixed
        {1e15, "1E15"},
        {999999999999999.9, "1E15"}, // judged after rounding to 15 digits
        {1e20, "1E20"},
        {1e100, "1E100"},
        {1.5e300, "1.5E300"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {-0.00001, "-0.00001"},
        {0.0000099999999999999995, "0.00001"}, // rounds up into fixed notation
        {0.000001, "1E-6"},
        {0.00000999, "9.99E-6"},
        {1.5e-7, "1.5E-7"},
        {-1.5e-7, "-1.5E-7"},
        {5e-324, "4.94065645841247E-324"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {0.5, "0.5"},
        {99999.99999, "99999.99999"},
        // The exact expansion is 2.42107249376944499985...: the platform first rounds to 18 digits
        // (…94450) and then to 15, so the last digit goes up.
        {2.421072493769445, "2.42107249376945"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FloatToStr(c.value), c.expected);
    }
}

TEST(FloatToStr, ExtendedValueIsNotRoundedToDoubleFirst) {
    // 1.115 is stored below 1.115; its product with 100 in extended precision stays below 111.5.
    const long double product = static_cast<long double>(1.115) * 100;
    EXPECT_LT(product, 111.5L);
    EXPECT_EQ(FloatToStr(product), "111.5"); // 15 digits
    EXPECT_EQ(FloatToStr(1.0L / 3), "0.333333333333333");
    // 1e4000 is far outside the range of double, so long double values are printed from their own
    // exponent, even when it has four digits.
    EXPECT_EQ(FloatToStr(1e4000L), "1E4000");
    EXPECT_EQ(FloatToStr(-1.25e-4000L), "-1.25E-4000");
    EXPECT_EQ(FloatToStr(12), "12"); // integers go through the same path
}

// Random 64-bit patterns cover every exponent and the subnormals; infinities and NaNs are skipped.
// Fifteen digits cannot always restore the same double, so the test checks that a second pass
// gives the same text and that the error stays within about half a unit of the 15th digit, 5.1e-15
// relative.
TEST(FloatToStr, RoundTripsThroughStrToFloatToFifteenDigits) {
    std::mt19937_64 rng(20240105);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 10000; ++i) {
        double x;
        const uint64_t b = bits(rng);
        std::memcpy(&x, &b, sizeof x);
        if (!std::isfinite(x)) {
            continue;
        }
        const AnsiString text = FloatToStr(x);
        const double back = StrToFloat(text);
        ASSERT_EQ(FloatToStr(back), text) << x;
        if (x != 0) {
            ASSERT_LE(std::fabs(back - x), std::fabs(x) * 5.1e-15) << text;
        }
    }
}

// The accepted form is spaces around the number, an optional sign, digits with an optional point
// on either side, and an optional exponent with its own sign. Underflow gives 0, and a 30-digit
// string still rounds to the nearest double.
TEST(StrToFloat, AcceptsBlanksSignDigitsFractionAndExponent) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {" 12 ", 12},
        {"   -3.5", -3.5},
        {"+5", 5},
        {"5.", 5},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1e5", 1e5},
        {"1E-3", 1e-3},
        {"2.5E+2", 250},
        {"0.1", 0.1},
        {"1E-400", 0},
        {"007", 7},
        {"1.7976931348623157E308", 1.7976931348623157e308},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToFloat(c.text), c.expected);
        double v = -1;
        EXPECT_TRUE(TryStrToFloat(c.text, v));
        EXPECT_EQ(v, c.expected);
    }
}

// Rejected input includes tabs (only spaces may surround the number), separators, hex, words, a
// bare exponent or sign, a second point, a fractional exponent and overflow to infinity in either
// sign.
TEST(StrToFloat, RejectsEverythingElseWithThePlatformMessage) {
    const char* const cases[] = {
        "",    "   ", "1,000", "1,5", "$1F", "0x1F",  "INF",   "NAN", "1e",    "1E+",   ".",      "-",
        "+-1", "1-",  "1 2",   "\t1", "1\t", "12abc", "1.2.3", "e5",  "1e5.5", "1e400", "-1e400", "5%",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        double v = 42;
        EXPECT_FALSE(TryStrToFloat(text, v));
        EXPECT_EQ(v, 42); // untouched on failure
        try {
            StrToFloat(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            // The message quotes the input exactly as given, even when it is empty or made only of
            // blanks.
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid floating point value");
        }
        EXPECT_EQ(StrToFloatDef(text, 7.5), 7.5);
    }
}

TEST(StrToFloat, RoundsCorrectlyToDouble) {
    // Just above the midpoint between 1 and the next double: an 80-bit detour would land exactly on the
    // midpoint and then round to even, i.e. down.
    EXPECT_EQ(StrToFloat("1.00000000000000011102230246251565404236316680908203125001"), 1.0000000000000002);
    EXPECT_EQ(StrToFloat("1.00000000000000011102230246251565404236316680908203125"), 1.0); // the tie itself
    EXPECT_EQ(StrToFloat("2.2250738585072011e-308"), 2.2250738585072011e-308);
}

// Parsing goes straight to long double, so 0.1 differs from the widened double 0.1 and 1e400 stays
// finite; 1e99999 is outside even that range and throws.
TEST(StrToFloat, ExtendedKeepsItsPrecisionAndRange) {
    EXPECT_EQ(StrToFloatExtended("1e400"), 1e400L);
    EXPECT_EQ(StrToFloatExtended("0.1"), 0.1L);
    EXPECT_NE(StrToFloatExtended("0.1"), static_cast<long double>(0.1));
    EXPECT_THROW(StrToFloatExtended("1e99999"), EConvertError);
}

TEST(StrToFloat, IgnoresTheProcessLocale) {
    // A program with a comma-decimal locale must still read and write points.
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (set == nullptr) {
        set = std::setlocale(LC_ALL, "C.UTF-8");
    }
    EXPECT_EQ(StrToFloat("1.5"), 1.5);
    EXPECT_EQ(FloatToStr(1.5), "1.5");
    std::setlocale(LC_ALL, "C");
}

// Leading spaces, a sign, decimal digits, or hex after $, 0x or x in either case are accepted. Hex
// wraps into the signed range, so $FFFFFFFF is -1, while decimal must fit 32 bits.
TEST(StrToInt, DecimalAndHexWithThePlatformRules) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"  12", 12},
        {"+5", 5},
        {"-7", -7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$1F", 31},
        {"$1f", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"x10", 16},
        {"X10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        {"$000000001", 1}, // leading zeros are not significant
        {"00012", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.expected);
        EXPECT_EQ(StrToIntDef(c.text, 99), c.expected);
    }
}

// Among the rejected inputs are a trailing space, decimal overflow in either direction, a sign
// after $, hex wider than 32 bits, a blank between the sign and the digits, and a prefix with no
// digits.
TEST(StrToInt, FailuresRaiseTheIntegerMessage) {
    const char* const cases[] = {"",    " ",  "12 ", "1.5",        "2147483648", "-2147483649",
                                 "$",   "-",  "$7.", "$100000000", "$-10",       "12abc",
                                 "1e3", "0x", "$G",  "- 5",        "+-1",        "99999999999999999999"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        int32_t v = 42;
        EXPECT_FALSE(TryStrToInt(text, v));
        EXPECT_EQ(v, 42);
        EXPECT_EQ(StrToIntDef(text, -3), -3);
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// The same rules at 64 bits: 2147483648 and $FFFFFFFF now fit, $FFFFFFFFFFFFFFFF wraps to -1, and
// the overflow limits move with the width.
TEST(StrToInt64, SixtyFourBitRangeAndHex) {
    const struct {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"2147483648", 2147483648LL},
        {"$FFFFFFFF", 4294967295LL},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$8000000000000000", INT64_MIN},
        {"-$1", -1},
        {" 0x7fffffffffffffff", INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt64(c.text), c.expected);
    }
    for (const char* bad : {"9223372036854775808", "-9223372036854775809", "$10000000000000000", "", "1 "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StrToInt64(bad), EConvertError);
        EXPECT_EQ(StrToInt64Def(bad, 5), 5);
    }
}

// Only bare digits are accepted: no sign, blank or prefix. Empty input fails, and so does any
// value that would pass max. Example: "ffFF" in base 16 is 65535, equal to the ceiling 0xFFFF, so
// it passes, while "10000" is 65536 and fails.
TEST(Digits, OneReaderForEveryBaseAndCeiling) {
    const struct {
        const char* digits;
        unsigned base;
        uint64_t max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"ffFF", 16, 0xFFFF, true, 0xFFFF},
        {"10000", 16, 0xFFFF, false, 0},
        {"0000000000ff", 16, 0xFF, true, 0xFF}, // leading zeros cost nothing
        {"17", 8, 0xFFFFFFFF, true, 15},
        {"18", 8, 0xFFFFFFFF, false, 0},
        {"9223372036854775808", 10, 9223372036854775807ull, false, 0},
        {"9223372036854775807", 10, 9223372036854775807ull, true, 9223372036854775807ull},
        {"FFFFFFFFFFFFFFFF", 16, ~0ull, true, ~0ull},
        {"1FFFFFFFFFFFFFFFF", 16, ~0ull, false, 0},
        {"", 10, 100, false, 0},
        {"1 ", 10, 100, false, 0},
        {"+1", 10, 100, false, 0},
        {"1g", 16, 100, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        uint64_t value = 12345;
        EXPECT_EQ(ParseUnsignedDigits(c.digits, c.base, c.max, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// IntToHex pads to at least the given width but never cuts digits, and shows negatives as 64-bit
// two's complement, so -1 gives sixteen F's.
TEST(IntText, IntToStrAndIntToHex) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
}

// Exact halves go to the even neighbour (2.5 to 2, 3.5 to 4, -0.5 to 0), and Trunc drops the
// fraction toward zero. Values outside int64, NaN and infinity raise EInvalidOp from both.
TEST(Rounding, RoundHalvesToEvenAndTruncTowardZero) {
    const struct {
        long double value;
        int64_t round;
        int64_t trunc;
    } cases[] = {
        {2.5L, 2, 2},    {3.5L, 4, 3}, {-2.5L, -2, -2}, {-3.5L, -4, -3},
        {2.4999L, 2, 2}, {2.7L, 3, 2}, {-2.7L, -3, -2}, {0.5L, 0, 0},
        {-0.5L, 0, 0},   {1.5L, 2, 1}, {0, 0, 0},       {9223372036854775807.0L, INT64_MAX, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(RoundHalfEven(c.value), c.round);
        EXPECT_EQ(Trunc(c.value), c.trunc);
    }
    for (long double bad :
         {9.3e18L, -9.3e18L, static_cast<long double>(NAN), static_cast<long double>(INFINITY)}) {
        EXPECT_THROW(RoundHalfEven(bad), EInvalidOp);
        EXPECT_THROW(Trunc(bad), EInvalidOp);
    }
    // -2^63 is exact and in range, so it converts, while 9.3e18 of either sign does not.
    EXPECT_EQ(RoundHalfEven(-9223372036854775808.0L), INT64_MIN);
}
