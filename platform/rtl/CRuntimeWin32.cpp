#include "rtl/CRuntime.h"

#include <cstdlib>
#include <locale.h>

namespace rtl::detail {

namespace {
_locale_t cLocale() {
    static const _locale_t loc = _create_locale(LC_ALL, "C");
    return loc;
}
} // namespace

bool LocalTime(std::time_t t, std::tm& out) {
    return localtime_s(&out, &t) == 0;
}

double StrToDoubleC(const char* text, char** end) {
    return _strtod_l(text, end, cLocale());
}

// MinGW's long double is wider than the Microsoft run-time's, which has no strtold of its own; MinGW's
// strtold reads '.' as the decimal point unless the host changed the C locale.
long double StrToLongDoubleC(const char* text, char** end) {
    return std::strtold(text, end);
}

} // namespace rtl::detail
