#include "rtl/DateTime.h"

#include "rtl/CRuntime.h"
#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace rtl {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day 1 is 0001-01-01; day kDateDelta is 1899-12-30, date-time 0.
constexpr int32_t kDateDelta = 693594;

const uint16_t kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Milliseconds since 1899-12-30 00:00, rounded to the nearest (ties to even) as the platform does.
int64_t ToMilliseconds(TDateTime dt) {
    const double ms = std::nearbyint(dt * static_cast<double>(kMsPerDay));
    // Outside about +-2.9e5 years no calendar field is meaningful; clamping keeps the arithmetic defined.
    constexpr double kLimit = 1e17;
    if (!(ms > -kLimit)) {
        return static_cast<int64_t>(-kLimit);
    }
    if (!(ms < kLimit)) {
        return static_cast<int64_t>(kLimit);
    }
    return static_cast<int64_t>(ms);
}

// Day number (days since 1899-12-30, truncated toward zero) and milliseconds into the day.
void SplitDateTime(TDateTime dt, int64_t& day, int64_t& msOfDay) {
    const int64_t ms = ToMilliseconds(dt);
    day = ms / kMsPerDay;
    msOfDay = (ms < 0 ? -ms : ms) % kMsPerDay;
}

void DecodeDay(int64_t day, uint16_t& year, uint16_t& month, uint16_t& dayOfMonth) {
    int64_t t = day + kDateDelta - 1; // days since 0001-01-01
    if (t < 0 || t >= 3652059) {      // 9999-12-31 is day 3652058
        year = month = dayOfMonth = 0;
        return;
    }
    constexpr int64_t d1 = 365;
    constexpr int64_t d4 = d1 * 4 + 1;
    constexpr int64_t d100 = d4 * 25 - 1;
    constexpr int64_t d400 = d100 * 4 + 1;
    int64_t y = 1;
    y += (t / d400) * 400;
    t %= d400;
    int64_t i = t / d100;
    int64_t rest = t % d100;
    if (i == 4) {
        --i;
        rest += d100;
    }
    y += i * 100;
    t = rest;
    y += (t / d4) * 4;
    t %= d4;
    i = t / d1;
    rest = t % d1;
    if (i == 4) {
        --i;
        rest += d1;
    }
    y += i;
    const auto yy = static_cast<uint16_t>(y);
    const uint16_t* table = kMonthDays[IsLeapYear(yy) ? 1 : 0];
    uint16_t m = 0;
    while (rest >= table[m]) {
        rest -= table[m];
        ++m;
    }
    year = yy;
    month = static_cast<uint16_t>(m + 1);
    dayOfMonth = static_cast<uint16_t>(rest + 1);
}

void AppendNumber(AnsiString& out, int64_t value, int minDigits) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < minDigits) {
        out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    }
    out += digits;
}

// Month and day names of the Chinese locale, converted to GBK once.
struct Names {
    AnsiString months[12];
    AnsiString shortDays[7];
    AnsiString longDays[7];
};

const Names& LocaleNames() {
    static const Names names = [] {
        const char* const months[12] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                        "七月", "八月", "九月", "十月", "十一月", "十二月"};
        const char* const shortDays[7] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
        const char* const longDays[7] = {"星期日", "星期一", "星期二", "星期三",
                                         "星期四", "星期五", "星期六"};
        Names n;
        for (int i = 0; i < 12; ++i) {
            n.months[i] = Utf8ToGbk(months[i]);
        }
        for (int i = 0; i < 7; ++i) {
            n.shortDays[i] = Utf8ToGbk(shortDays[i]);
            n.longDays[i] = Utf8ToGbk(longDays[i]);
        }
        return n;
    }();
    return names;
}

// Short date of the system's locale (year/month/day without leading zeros).
constexpr const char* kShortDateFormat = "yyyy/m/d";
constexpr const char* kLongTimeFormat = "h:nn:ss";

const AnsiString& LongDateFormat() {
    static const AnsiString format = Utf8ToGbk("yyyy'年'm'月'd'日'");
    return format;
}

void FormatInto(AnsiString& out, const AnsiString& format, TDateTime dt, int depth);

// What every field of one format reads: the date-time's parts and how the format spells its hours.
struct FormatState {
    TDateTime dt;
    int depth; // formats inside formats ("c", "ddddd", "t") go one level deep only
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    bool twelveHour = false;
    bool lastWasHour = false; // "m" right after an hour is the minutes
};

// Whether a 12-hour clock is asked for anywhere in the format outside quotes.
bool AsksForTwelveHours(std::string_view format) {
    char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (StartsWithNoCaseAscii(format.substr(i), "am/pm") ||
                   StartsWithNoCaseAscii(format.substr(i), "a/p")) {
            return true;
        }
    }
    return false;
}

// How many bytes from i spell `letter` in either case.
size_t RunLength(std::string_view format, size_t i, char letter) {
    size_t n = 0;
    while (i + n < format.size() && ToUpperAscii(format[i + n]) == letter)
        ++n;
    return n;
}

// A run of n letters Y, M or D: year, month or minutes, day, and the names and formats of dates.
void AppendDateField(AnsiString& out, char letter, size_t n, const FormatState& st) {
    if (letter == 'Y') {
        AppendNumber(out, n <= 2 ? st.year % 100 : st.year, n <= 2 ? 2 : 4);
    } else if (letter == 'M') {
        if (st.lastWasHour && n <= 2)
            AppendNumber(out, st.minute, static_cast<int>(n));
        else if (n <= 2)
            AppendNumber(out, st.month, static_cast<int>(n));
        else if (st.month >= 1)
            out += LocaleNames().months[st.month - 1];
    } else if (n <= 2) {
        AppendNumber(out, st.day, static_cast<int>(n));
    } else if (n <= 4) {
        const int dow = DayOfWeek(st.dt) - 1;
        out += n == 3 ? LocaleNames().shortDays[dow] : LocaleNames().longDays[dow];
    } else if (st.depth == 0) {
        FormatInto(out, n == 5 ? AnsiString(kShortDateFormat) : LongDateFormat(), st.dt, st.depth + 1);
    }
}

// A run of n letters H, N, S or Z: hours (on the clock the format asks for), minutes, seconds, milliseconds.
void AppendTimeField(AnsiString& out, char letter, size_t n, const FormatState& st) {
    switch (letter) {
    case 'H': {
        int h = st.hour;
        if (st.twelveHour) {
            h %= 12;
            if (h == 0)
                h = 12;
        }
        AppendNumber(out, h, n >= 2 ? 2 : 1);
        break;
    }
    case 'N':
        AppendNumber(out, st.minute, n >= 2 ? 2 : 1);
        break;
    case 'S':
        AppendNumber(out, st.second, n >= 2 ? 2 : 1);
        break;
    default:
        AppendNumber(out, st.msec, n >= 3 ? 3 : 1);
        break;
    }
}

// "am/pm" or "a/p" at i: the half of the day, each letter in the case the format gives it; the bytes used,
// 0 when neither is there.
size_t AppendHalfOfDay(AnsiString& out, std::string_view format, size_t i, const FormatState& st) {
    if (StartsWithNoCaseAscii(format.substr(i), "am/pm")) {
        const char* text = st.hour < 12 ? "am" : "pm";
        for (size_t k = 0; k < 2; ++k)
            out += IsAsciiUpper(format[i + k]) ? ToUpperAscii(text[k]) : text[k];
        return 5;
    }
    if (StartsWithNoCaseAscii(format.substr(i), "a/p")) {
        const char letter = st.hour < 12 ? 'a' : 'p';
        out += format[i] == 'A' ? ToUpperAscii(letter) : letter;
        return 3;
    }
    return 0;
}

// "c" (date, and the time unless it is midnight) and "t" / "tt" (short or long time).
void AppendWholeField(AnsiString& out, char letter, size_t n, const FormatState& st) {
    if (st.depth != 0)
        return;
    if (letter == 'T') {
        FormatInto(out, n == 1 ? "h:nn" : kLongTimeFormat, st.dt, st.depth + 1);
        return;
    }
    FormatInto(out, kShortDateFormat, st.dt, st.depth + 1);
    if (st.hour != 0 || st.minute != 0 || st.second != 0 || st.msec != 0) {
        out += ' ';
        FormatInto(out, kLongTimeFormat, st.dt, st.depth + 1);
    }
}

// The field that begins at format[i], appended; the bytes it takes, 0 when none begins there.
size_t AppendField(AnsiString& out, std::string_view format, size_t i, FormatState& st) {
    const char letter = ToUpperAscii(format[i]);
    size_t n = 0;
    switch (letter) {
    case 'Y':
    case 'M':
    case 'D':
        n = RunLength(format, i, letter);
        AppendDateField(out, letter, n, st);
        break;
    case 'H':
    case 'N':
    case 'S':
    case 'Z':
        n = RunLength(format, i, letter);
        AppendTimeField(out, letter, n, st);
        break;
    case 'A':
        n = AppendHalfOfDay(out, format, i, st);
        break;
    case 'C':
        n = 1;
        AppendWholeField(out, letter, n, st);
        break;
    case 'T':
        n = RunLength(format, i, letter);
        AppendWholeField(out, letter, n, st);
        break;
    default:
        break;
    }
    if (n != 0)
        st.lastWasHour = letter == 'H';
    return n;
}

void FormatInto(AnsiString& out, const AnsiString& format, TDateTime dt, int depth) {
    FormatState st{dt, depth};
    DecodeDateTime(dt, st.year, st.month, st.day, st.hour, st.minute, st.second, st.msec);
    st.twelveHour = AsksForTwelveHours(format);
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (IsLeadByte(static_cast<unsigned char>(c))) {
            out += c;
            if (i + 1 < format.size())
                out += format[i + 1];
            i += 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            const size_t close = format.find(c, i + 1);
            const size_t end = close == AnsiString::npos ? format.size() : close;
            out.append(format, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (const size_t n = AppendField(out, format, i, st)) {
            i += n;
            continue;
        }
        // Any other letter ends the "minutes after hours" reading; other characters do not.
        if (IsAsciiLetter(c))
            st.lastWasHour = false;
        out += c;
        ++i;
    }
}

} // namespace

bool IsLeapYear(uint16_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint16_t DaysInAMonth(uint16_t year, uint16_t month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) {
        return false;
    }
    const uint16_t* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
    int32_t days = day;
    for (int m = 0; m < month - 1; ++m) {
        days += table[m];
    }
    const int32_t y = year - 1;
    days += y * 365 + y / 4 - y / 100 + y / 400;
    result = static_cast<TDateTime>(days - kDateDelta);
    return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) {
        throw EConvertError("Invalid argument to date encode");
    }
    return result;
}

bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& result) {
    if (hour > 23 || min > 59 || sec > 59 || msec > 999) {
        return false;
    }
    const int64_t ms = ((static_cast<int64_t>(hour) * 60 + min) * 60 + sec) * 1000 + msec;
    result = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
    return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result)) {
        throw EConvertError("Invalid argument to time encode");
    }
    return result;
}

TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t min,
                         uint16_t sec, uint16_t msec) {
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, min, sec, msec);
    // Before 1899-12-30 the fraction counts forward from the day's start while the whole part is negative.
    return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day) {
    int64_t dayNumber = 0;
    int64_t msOfDay = 0;
    SplitDateTime(dateTime, dayNumber, msOfDay);
    DecodeDay(dayNumber, year, month, day);
}

void DecodeTime(TDateTime dateTime, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
    int64_t dayNumber = 0;
    int64_t ms = 0;
    SplitDateTime(dateTime, dayNumber, ms);
    msec = static_cast<uint16_t>(ms % 1000);
    ms /= 1000;
    sec = static_cast<uint16_t>(ms % 60);
    ms /= 60;
    min = static_cast<uint16_t>(ms % 60);
    hour = static_cast<uint16_t>(ms / 60);
}

void DecodeDateTime(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec) {
    DecodeDate(dateTime, year, month, day);
    DecodeTime(dateTime, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dateTime) {
    int64_t dayNumber = 0;
    int64_t ms = 0;
    SplitDateTime(dateTime, dayNumber, ms);
    // Day 1 (0001-01-01) was a Monday, so the day number modulo 7 counts from Sunday = 0.
    int64_t dow = (dayNumber + kDateDelta) % 7;
    if (dow < 0) {
        dow += 7;
    }
    return static_cast<int>(dow) + 1;
}

TDateTime Now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    detail::LocalTime(secs, local);
    return EncodeDateTime(static_cast<uint16_t>(local.tm_year + 1900),
                          static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday),
                          static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                          static_cast<uint16_t>(std::min(local.tm_sec, 59)),
                          static_cast<uint16_t>(ms % 1000));
}

TDateTime Date() {
    return std::floor(Now());
}

TDateTime Time() {
    const TDateTime now = Now();
    return now - std::floor(now);
}

AnsiString FormatDateTime(const AnsiString& format, TDateTime dateTime) {
    AnsiString out;
    FormatInto(out, format.empty() ? AnsiString("c") : format, dateTime, 0);
    return out;
}

AnsiString DateTimeToStr(TDateTime dateTime) {
    return FormatDateTime("c", dateTime);
}

AnsiString DateToStr(TDateTime dateTime) {
    return FormatDateTime(kShortDateFormat, dateTime);
}

AnsiString TimeToStr(TDateTime dateTime) {
    return FormatDateTime(kLongTimeFormat, dateTime);
}

} // namespace rtl
