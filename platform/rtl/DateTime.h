#pragma once
// Date-times as the platform keeps them: days since 30 December 1899, fraction = time of day.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <cstdint>

namespace rtl {

QUORL_API bool IsLeapYear(uint16_t year);
// Month length; 0 for a month outside 1..12.
QUORL_API uint16_t DaysInAMonth(uint16_t year, uint16_t month);

// EConvertError "Invalid argument to date encode" for a date outside 0001-01-01..9999-12-31.
QUORL_API TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
QUORL_API bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& result);
// EConvertError "Invalid argument to time encode" outside 0..23, 0..59, 0..59, 0..999.
QUORL_API TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);
QUORL_API bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& result);
QUORL_API TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t min,
                                   uint16_t sec, uint16_t msec);

// Dates before 0001-01-01 (or beyond 9999) decode to 0/0/0.
QUORL_API void DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day);
QUORL_API void DecodeTime(TDateTime dateTime, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
QUORL_API void DecodeDateTime(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day,
                              uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
// 1 = Sunday .. 7 = Saturday.
QUORL_API int DayOfWeek(TDateTime dateTime);

// Local wall-clock time, to the millisecond.
QUORL_API TDateTime Now();
// Today at midnight.
QUORL_API TDateTime Date();
// Time of day only.
QUORL_API TDateTime Time();

// Format letters (any case): y.. (yy two digits, yyyy four), m/mm month or minutes right after an h,
// mmm/mmmm month names, d/dd day, ddd/dddd day names, h/hh, n/nn, s/ss, z/zzz, am/pm, a/p, c
// (date and time), quoted literals; every other character as it stands.
QUORL_API AnsiString FormatDateTime(const AnsiString& format, TDateTime dateTime);
// The platform's short date plus long time ("2024/1/5 13:07:09"); time left out at midnight.
QUORL_API AnsiString DateTimeToStr(TDateTime dateTime);
QUORL_API AnsiString DateToStr(TDateTime dateTime);
QUORL_API AnsiString TimeToStr(TDateTime dateTime);

} // namespace rtl
