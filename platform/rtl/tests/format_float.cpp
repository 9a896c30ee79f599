#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rtl;

namespace {
struct Case {
    const char* pattern;
    double value;
    const char* expected;
};

void Check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string("FormatFloat('") + c->pattern + "', " + FloatToStr(c->value) + ")");
        EXPECT_EQ(FormatFloat(c->pattern, c->value), c->expected);
    }
}
} // namespace

TEST(FormatFloat, RoundsHalfAwayFromZeroOnTheExactStoredValue) {
    const Case cases[] = {
        {"0.0", 2.25, "2.3"}, // 2.25 is exact: a true half goes away from zero
        {"0.0", -2.25, "-2.3"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 3.5, "4"},
        {"0.0", 0.15, "0.1"},    // stored 0.1499999...
        {"0.0", 0.05, "0.1"},    // stored 0.05000000000000000277
        {"0.00", 1.005, "1.00"}, // stored 1.00499999...
        {"0.00", 0.125, "0.13"},
        {"0.0", 10.05, "10.1"},  // stored slightly above 10.05
        {"0.00", 2.675, "2.67"}, // stored 2.67499999...
        {"0.000", 1.0005, "1.000"},
        {"0.0", 0.95, "0.9"},  // stored 0.9499999...
        {"0.0", 9.95, "9.9"},  // stored 9.949999...
        {"0.0", 9.96, "10.0"}, // the carry adds an integer digit
        {"0", 0.5, "1"},
        {"0", 0.49999999999999994, "0"},
        {"0.00000000000000000000", 0.1, "0.10000000000000000555"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(FormatFloat, PatternsZeroHashAndPoint) {
    const Case cases[] = {
        {"0", 0, "0"},
        {"0", 12.4, "12"},
        {"0.", 3.7, "4"}, // a point without digits after it prints no separator
        {"0.", 3.2, "3"},
        {"0.000", 1.5, "1.500"},
        {"0.000", -0.0, "0.000"},
        {"#", 0, ""},   // zero is the empty text
        {"#", 0.4, ""}, // rounds to zero
        {"#", -0.4, ""},
        {"#", 0.5, "1"},
        {"#", 111.5, "112"},
        {"#", -7.5, "-8"},
        {"#.##", 0.5, ".5"},
        {"#.##", 3, "3"},
        {"#.##", 3.1, "3.1"},
        {"0.##", 2.005, "2"}, // stored below 2.005
        {"0.0#", 2.5, "2.5"},
        {"0.0#", 2.567, "2.57"},
        {"00.000", 1.5, "01.500"},
        {"000", -5, "-005"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", -1234, "-1,234"},
        {"#,##0", 123, "123"},
        {"#,##0", 1000, "1,000"},
        {"#,##0", 0, "0"},
        {"0.0", -0.04, "0.0"}, // a value that rounds to zero loses its sign
        {"0.0", -0.06, "-0.1"},
        {"0", -0.4, "0"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(FormatFloat, SectionsLiteralsAndScientific) {
    const Case cases[] = {
        {"0.0;(0.0)", -3.25, "(3.3)"},
        {"0.0;(0.0)", 3.25, "3.3"},
        {"0.0;(0.0);'zero'", 0, "zero"},
        {"0.0;(0.0);'zero'", -0.01, "zero"}, // rounds to zero: the zero section
        {"0.0;;'zero'", -2, "-2.0"},         // an empty section falls back to the first
        {"0.0 'kg'", 2.25, "2.3 kg"},
        {"\"#\"0", 5, "#5"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.00E+00", 0.00012345, "1.23E-04"},
        {"0.00E-00", 12345, "1.23E04"},
        {"0.0E+0", 0, "0.0E+0"},
        {"0E+0 0.0", 5, "5E+0 0.0"}, // behind the exponent everything is literal
        {"", 1.5, "1.5"},            // no pattern: the general format
        {".00", 12.5, "12.50"},      // no integer placeholder: the digits still stand before the point
        {"'x'.00", -12.5, "-x12.50"},
        {"00-00", 1234, "12-34"}, // digits fill the placeholders around literals
        {"00-00", 5, "00-05"},
        {"#,##0.00", -0.001, "0.00"},
        {"0.###", 1.23456, "1.235"},
        {"0", 1e20, "1E20"},
        {"0.00", -1e18, "-1E18"},
        {"0", 123456789012345678.0, "123456789012345680"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(FormatFloat, SpecialValues) {
    EXPECT_EQ(FormatFloat("0.0", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatFloat("0.0", std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FormatFloat("0.0", -std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(FormatFloat("0.00", 5e-324), "0.00");
    EXPECT_EQ(FormatFloat("0", std::numeric_limits<double>::max()), "1.79769313486232E308");
}

TEST(FormatFloat, ExtendedValueIsRoundedWithoutPassingThroughDouble) {
    // 1.115 is stored slightly below 1.115. In extended precision the product with 100 stays below
    // 111.5; rounded to double it would be exactly 111.5 and round up.
    const double amount = 1.115;
    const long double fen = static_cast<long double>(amount) * 100;
    EXPECT_EQ(FormatFloat("#", fen), "111");
    EXPECT_EQ(FormatFloat("#", static_cast<double>(fen)), "112");
    EXPECT_EQ(FormatFloat("0.0", 2.25L), "2.3");
    EXPECT_EQ(FormatFloat("0", 2.5L), "3");
    EXPECT_EQ(FormatFloat("#", 0.0L), "");
    EXPECT_EQ(FormatFloat("0", 7), "7");
}

TEST(FormatFloat, ChineseLiteralsAreCopiedWhole) {
    // A trail byte may look like 'E' or '.'; it must not be read as part of the pattern.
    const AnsiString yuan = Utf8ToGbk("元");
    EXPECT_EQ(FormatFloat("0.00" + yuan, 3.5), "3.50" + yuan);
    EXPECT_EQ(FormatFloat("'" + yuan + "'0", 3), yuan + "3");
    // GBK 0xB1 0x45 has the trail byte 'E'.
    const AnsiString withE = "\xB1\x45";
    EXPECT_EQ(FormatFloat("0.0" + withE + "+", 3), "3.0" + withE + "+");
}
