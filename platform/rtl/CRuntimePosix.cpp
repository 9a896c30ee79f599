/*
 * POSIX forms of the C-library calls: local time through localtime_r, and number parsing through
 * strtod_l and strtold_l against one C locale created on first use and kept.
 */
#include "rtl/CRuntime.h"

#include <cstdlib>
#include <locale.h>

namespace rtl::detail {

namespace {
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
} // namespace

bool LocalTime(std::time_t t, std::tm& out) {
    return localtime_r(&t, &out) != nullptr;
}

double StrToDoubleC(const char* text, char** end) {
    return strtod_l(text, end, cLocale());
}

long double StrToLongDoubleC(const char* text, char** end) {
    return strtold_l(text, end, cLocale());
}

} // namespace rtl::detail
