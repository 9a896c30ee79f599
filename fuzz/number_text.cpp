// Number texts come from formulas, INI files and data sets: no text may crash the readers (plain or
// through a variant), no pattern may crash the decimal or date-time formatter, and every finite double
// must survive the trip through its text with its 15 significant digits.
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/NumberText.h"
#include "rtl/Variant.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Within a unit of the 15th digit of the largest doubles the text rounds past them: "1.79769313486232E308"
// is more than any double, and is refused as any text out of range is.
bool roundsPastTheLargest(double x) {
    return std::fabs(x) > 1.79769313486231e308;
}

void checkRoundTrip(double x) {
    const std::string text = rtl::FloatToStr(x);
    double back = 0;
    if (roundsPastTheLargest(x)) {
        check(!rtl::TryStrToFloat(text, back) || rtl::FloatToStr(back) == text);
        return;
    }
    check(rtl::TryStrToFloat(text, back));
    check(rtl::StrToFloat(text) == back);
    // 15 significant digits: the text is the same when written again and within half a unit of the
    // 15th digit (plus the reader's own rounding to double).
    check(rtl::FloatToStr(back) == text);
    check(std::fabs(back - x) <= std::fabs(x) * 5.1e-15);
}

void checkExtendedRoundTrip(long double x) {
    const std::string text = rtl::FloatToStr(x);
    long double back = 0;
    check(rtl::TryStrToFloat(text, back));
    check(rtl::FloatToStr(back) == text);
    check(std::fabs(back - x) <= std::fabs(x) * 5.1e-15L);
}

void checkPattern(double x) {
    // A fixed pattern reads back within its last digit's half unit.
    if (!(std::fabs(x) < 1e12))
        return;
    const std::string text = rtl::FormatFloat("0.000", x);
    const double back = rtl::StrToFloat(text);
    check(std::fabs(back - x) <= 0.0005 + std::fabs(x) * 1e-15);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Any text through the readers: a value or the conversion error, nothing else.
    double d = 0;
    const bool ok = rtl::TryStrToFloat(input, d);
    try {
        check(rtl::StrToFloat(input) == d && ok);
    } catch (const rtl::EConvertError& e) {
        check(!ok && e.Message() == "'" + input + "' is not a valid floating point value");
    }
    int32_t i32 = 0;
    const bool okInt = rtl::TryStrToInt(input, i32);
    check(rtl::StrToIntDef(input, okInt ? i32 ^ 1 : 0) == (okInt ? i32 : 0));
    int64_t i64 = 0;
    if (rtl::TryStrToInt64(input, i64) && okInt)
        check(i64 == i32 || input.find_first_of("$xX") != std::string::npos);
    if (ok && !roundsPastTheLargest(d))
        check(rtl::FloatToStr(rtl::StrToFloat(rtl::FloatToStr(d))) == rtl::FloatToStr(d));

    // The input as a pattern.
    (void)rtl::FormatFloat(input, 1234.5678);
    (void)rtl::FormatFloat(input, -0.005);
    (void)rtl::FormatFloat(input, 0.0L);

    // The input as a date-time format and as a text variant read as a number.
    (void)rtl::FormatDateTime(input, 45296.54321);
    try {
        const double v = rtl::VarToDouble(rtl::Variant(input));
        check(!std::isnan(v));
        (void)rtl::VarToInt64(rtl::Variant(input));
    } catch (const rtl::EVariantError&) {
    }

    // The leading bytes as a double, and with the next ones as an extended product.
    if (size >= sizeof(double)) {
        double x;
        std::memcpy(&x, data, sizeof x);
        if (std::isfinite(x)) {
            checkRoundTrip(x);
            checkPattern(x);
            (void)rtl::FormatFloat(input.substr(sizeof x), x);
            (void)rtl::RoundHalfEven(std::fabs(x) < 9e18 ? x : 0.0);
            uint16_t year, month, day, hour, minute, second, msec;
            rtl::DecodeDateTime(x, year, month, day, hour, minute, second, msec);
            check(year <= 9999 && month <= 12 && day <= 31 && hour < 24 && minute < 60 && second < 60);
            (void)rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz dddd mmmm c", x);
            if (size >= 2 * sizeof(double)) {
                double y;
                std::memcpy(&y, data + sizeof x, sizeof y);
                const long double product = static_cast<long double>(x) * y;
                if (std::isfinite(product))
                    checkExtendedRoundTrip(product);
            }
        }
    }
    return 0;
}
