#pragma once
// The basic types every unit speaks: 8-bit GBK text, UTF-16 text and the date-time number.

#include <cstdint>
#include <string>

namespace rtl {

// 8-bit text in code page 936 (GBK). Positions handed around as "Pos"/"Copy" arguments are 1-based bytes.
using AnsiString = std::string;
// UTF-16 text, used only where wide text is asked for.
using WideString = std::u16string;
// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

} // namespace rtl
