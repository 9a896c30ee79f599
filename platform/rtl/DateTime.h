#pragma once
// Date-times as the platform keeps them: days since 30 December 1899, fraction = time of day.

#include "RtlTypes.h"

#include <cstdint>

namespace rtl {

bool IsLeapYear(uint16_t year);
// Month length; 0 for a month outside 1..12.
uint16_t DaysInAMonth(uint16_t year, uint16_t month);

// EConvertError "Invalid argument to date encode" for a date outside 0001-01-01..9999-12-31.
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& result);
// EConvertError "Invalid argument to time encode" outside 0..23, 0..59, 0..59, 0..999.
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);
bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& result);
TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t min,
                         uint16_t sec, uint16_t msec);

// Dates before 0001-01-01 (or beyond 9999) decode to 0/0/0.
void DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime dateTime, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
void DecodeDateTime(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dateTime);

// Local wall-clock time, to the millisecond.
TDateTime Now();
// Today at midnight.
TDateTime Date();
// Time of day only.
TDateTime Time();

// Format letters (any case): y.. (yy two digits, yyyy four), m/mm month or minutes right after an h,
// mmm/mmmm month names, d/dd day, ddd/dddd day names, h/hh, n/nn, s/ss, z/zzz, am/pm, a/p, c
// (date and time), quoted literals; every other character as it stands.
AnsiString FormatDateTime(const AnsiString& format, TDateTime dateTime);
// The platform's short date plus long time ("2024/1/5 13:07:09"); time left out at midnight.
AnsiString DateTimeToStr(TDateTime dateTime);
AnsiString DateToStr(TDateTime dateTime);
AnsiString TimeToStr(TDateTime dateTime);

} // namespace rtl
