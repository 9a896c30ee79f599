#pragma once
// The few C library calls whose names differ between systems, one file per system (CRuntimePosix.cpp,
// CRuntimeWin32.cpp).

#include <ctime>

namespace rtl::detail {

// The local time of `t`; false when the system cannot convert it.
bool LocalTime(std::time_t t, std::tm& out);
// strtod and strtold in the C locale, whatever locale the host set.
double StrToDoubleC(const char* text, char** end);
long double StrToLongDoubleC(const char* text, char** end);

} // namespace rtl::detail
